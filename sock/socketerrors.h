#pragma once

#include <QAbstractSocket>
#include <QString>

// Socket failures are shown to users with Windows Sockets numbers, the numbers peers' users know
// from the messages of copies running on Windows.
namespace Winsock {
inline constexpr int kTooManySockets = 10024;
inline constexpr int kAddressInUse = 10048;
inline constexpr int kConnectionAborted = 10053;
inline constexpr int kConnectionReset = 10054;
inline constexpr int kTimedOut = 10060;
inline constexpr int kConnectionRefused = 10061;
} // namespace Winsock

// The Windows Sockets number for a Qt socket error. Errors without a counterpart among the
// numbers above keep their Qt error number.
int winsockError(QAbstractSocket::SocketError error);

// This system's own description of the error behind a Windows Sockets number, for example
// "Address already in use" for 10048; "Unknown error" when there is no counterpart.
QString winsockErrorText(int winsockNumber);

// "Windows socket error: <description> (<number>), on API '<api>'".
QString windowsSocketErrorMessage(int winsockNumber, const QString &api);

// The failure to take a listening port: the message above for the API "bind".
QString bindErrorMessage(QAbstractSocket::SocketError error);

// The failure to take connections on a listening port: the message above for the API "accept".
QString acceptErrorMessage(QAbstractSocket::SocketError error);

// "Asynchronous socket error <number>": an error on a connection that no handler dealt with.
QString asynchronousSocketErrorMessage(int winsockNumber);

// The Windows Sockets number for an error of this system's socket calls (an errno value):
// reset, aborted, timed out, refused, address in use and out of descriptors map to theirs,
// others keep their own number.
int winsockErrorOfSystem(int systemError);
// The failure of one socket call ("send", "recv") with an errno value: the message above with
// the system's description of the error, less trailing blanks, line breaks and full stops.
QString socketCallErrorMessage(int systemError, const QString &api);
// The errno value whose description is text, as Qt words a system error of a socket; 0 when
// text describes none.
int systemErrorOfText(const QString &text);
