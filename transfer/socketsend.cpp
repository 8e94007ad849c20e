/*
 * Sends as much as possible through non-blocking system calls on the socket's own descriptor, then
 * leaves the remainder to QTcpSocket's buffered write.
 */
#include "transfer/socketsend.h"

#include <QTcpSocket>

#include <cerrno>
#include <sys/socket.h>

bool sendOnSocket(QTcpSocket *socket, QByteArrayView bytes)
{
    const qintptr fd = socket->socketDescriptor();
    qsizetype sent = 0;
    if (fd >= 0 && socket->state() == QAbstractSocket::ConnectedState &&
        socket->bytesToWrite() == 0) {
        while (sent < bytes.size()) {
            // Without MSG_NOSIGNAL, a connection closed by the peer could raise SIGPIPE and end
            // the process.
            const ssize_t n = ::send(int(fd), bytes.data() + sent, size_t(bytes.size() - sent),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            // Full send buffer, or an error: the socket's own write finds and reports it.
            if (n <= 0)
                break;
            sent += n;
        }
    }
    // Empty input also returns true here, whatever the socket's state.
    if (sent == bytes.size())
        return true;
    // If the kernel took 600 of 1000 bytes, the last 400 are queued.
    return socket->write(bytes.data() + sent, bytes.size() - sent) >= 0;
}
