#include "sock/socketerrors.h"

#include <cerrno>
#include <cstring>

namespace {

struct ErrorPair
{
    QAbstractSocket::SocketError qtError;
    int winsockNumber;
    int posixErrno;
};

constexpr ErrorPair kKnownErrors[] = {
    {QAbstractSocket::AddressInUseError, Winsock::kAddressInUse, EADDRINUSE},
    // Only a reset is reported as an error; an ordinary close is a plain disconnect.
    {QAbstractSocket::RemoteHostClosedError, Winsock::kConnectionReset, ECONNRESET},
    {QAbstractSocket::ConnectionRefusedError, Winsock::kConnectionRefused, ECONNREFUSED},
    {QAbstractSocket::SocketTimeoutError, Winsock::kTimedOut, ETIMEDOUT},
    // Qt reports a connection that the local stack gave up (retransmissions or keep-alive run
    // out, route lost) as a network error; Windows calls that an aborted connection.
    {QAbstractSocket::NetworkError, Winsock::kConnectionAborted, ECONNABORTED},
    // Out of descriptors (or buffers): Windows counts sockets where this system counts files.
    {QAbstractSocket::SocketResourceError, Winsock::kTooManySockets, EMFILE},
};

} // namespace

int winsockError(QAbstractSocket::SocketError error)
{
    for (const ErrorPair &pair : kKnownErrors) {
        if (pair.qtError == error)
            return pair.winsockNumber;
    }
    return int(error);
}

QString winsockErrorText(int winsockNumber)
{
    for (const ErrorPair &pair : kKnownErrors) {
        if (pair.winsockNumber == winsockNumber)
            return QString::fromLocal8Bit(std::strerror(pair.posixErrno));
    }
    return QStringLiteral("Unknown error");
}

QString windowsSocketErrorMessage(int winsockNumber, const QString &api)
{
    return QStringLiteral("Windows socket error: %1 (%2), on API '%3'")
        .arg(winsockErrorText(winsockNumber))
        .arg(winsockNumber)
        .arg(api);
}

QString bindErrorMessage(QAbstractSocket::SocketError error)
{
    return windowsSocketErrorMessage(winsockError(error), QStringLiteral("bind"));
}

QString acceptErrorMessage(QAbstractSocket::SocketError error)
{
    return windowsSocketErrorMessage(winsockError(error), QStringLiteral("accept"));
}

QString asynchronousSocketErrorMessage(int winsockNumber)
{
    return QStringLiteral("Asynchronous socket error %1").arg(winsockNumber);
}

namespace {

// errno values run far below this on every Linux.
constexpr int kLastSystemError = 4096;

QString systemErrorText(int systemError)
{
    QString text = QString::fromLocal8Bit(std::strerror(systemError));
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == u'.'))
        text.chop(1);
    return text;
}

} // namespace

int winsockErrorOfSystem(int systemError)
{
    for (const ErrorPair &pair : kKnownErrors) {
        if (pair.posixErrno == systemError)
            return pair.winsockNumber;
    }
    return systemError;
}

QString socketCallErrorMessage(int systemError, const QString &api)
{
    return QStringLiteral("Windows socket error: %1 (%2), on API '%3'")
        .arg(systemErrorText(systemError))
        .arg(winsockErrorOfSystem(systemError))
        .arg(api);
}

int systemErrorOfText(const QString &text)
{
    if (text.isEmpty())
        return 0;
    for (int error = 1; error < kLastSystemError; ++error) {
        if (QString::fromLocal8Bit(std::strerror(error)) == text)
            return error;
    }
    return 0;
}
