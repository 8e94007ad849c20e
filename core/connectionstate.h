#pragma once

// The state of the one outbound control connection, as the status bar shows it.
enum class ConnectionState {
    Listening,     // no connection tried yet
    Resolving,     // looking up the host name typed, before dialling its address
    Connecting,    // dialling an address
    Connected,     // the other copy took the connection
    Disconnecting, // the user ended a connection that is still closing
    Disconnected,  // ended, by either side or by an error
};
