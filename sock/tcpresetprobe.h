#pragma once

#include <QtGlobal>

// Tells a peer's reset from its ordinary close.
//
// On Linux Qt reports both as RemoteHostClosedError, and it has already closed its descriptor
// when it says so. The probe keeps a duplicate descriptor of the same connection, so the kernel
// keeps the connection's TCP state until the probe is released: TCP_CLOSE after a reset,
// TCP_CLOSE_WAIT after the peer's FIN. While the probe holds the duplicate, closing the Qt
// socket sends nothing to the peer: release the probe as soon as the Qt socket is closed.
// Used on the GUI thread by the connection that owns the socket.
class TcpResetProbe
{
public:
    TcpResetProbe() = default;
    ~TcpResetProbe();
    TcpResetProbe(const TcpResetProbe &) = delete;
    TcpResetProbe &operator=(const TcpResetProbe &) = delete;

    // Keeps a duplicate of a connected socket's descriptor; nothing when it is not valid.
    void attach(qintptr descriptor);
    // True when the connection is known to have been reset.
    bool wasReset() const;
    // Closes the duplicate, which lets the kernel finish the close.
    void release();

private:
    int m_descriptor = -1;
};
