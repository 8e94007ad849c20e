/*
 * Moves bytes between a connected QTcpSocket and the kernel by direct calls on its descriptor,
 * beside Qt's own buffers. Both senders take the direct way only while Qt has nothing queued,
 * count what the kernel took, and hand the rest to the socket's write(), so bytes stay in order.
 * Most socket errors are not reported here but left for the socket to meet.
 */
#include "sock/socketsend.h"

#include <QTcpSocket>

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

qint64 receiveOnSocket(QTcpSocket *socket, char *into, qint64 maxSize)
{
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0 || socket->state() != QAbstractSocket::ConnectedState || maxSize <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::recv(int(fd), into, size_t(maxSize), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        // End of stream, an empty kernel buffer and an error all come out as 0; the caller cannot
        // tell them apart from this result.
        return n > 0 ? n : 0;
    }
}

namespace {

// Sends what the kernel takes at once; sent counts what has gone.
void sendNow(int fd, QByteArrayView bytes, int flags, qsizetype &sent)
{
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, size_t(bytes.size() - sent),
                                 flags | MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A full buffer and an error both just stop the loop; the caller sees sent short of the
        // size and continues from there.
        if (n <= 0)
            return;
        sent += n;
    }
}

} // namespace

bool appendFileBytes(int fd, qint64 offset, qint64 length, QByteArray &into)
{
    const qsizetype start = into.size();
    // Grown first so that pread() fills the block in place; the resize after the loop cuts off
    // whatever was not read.
    into.resize(start + length);
    qint64 got = 0;
    while (got < length) {
        const ssize_t n =
            ::pread(fd, into.data() + start + got, size_t(length - got), offset + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    into.resize(start + got);
    return got == length;
}

bool sendOnSocket(QTcpSocket *socket, QByteArrayView bytes)
{
    const qintptr fd = socket->socketDescriptor();
    qsizetype sent = 0;
    if (fd >= 0 && socket->state() == QAbstractSocket::ConnectedState &&
        socket->bytesToWrite() == 0)
        sendNow(int(fd), bytes, 0, sent);
    if (sent == bytes.size())
        return true;
    // Full send buffer, or an error: the socket's own write finds and reports it.
    return socket->write(bytes.data() + sent, bytes.size() - sent) >= 0;
}

bool sendFileOnSocket(QTcpSocket *socket, QByteArrayView header, int fd, qint64 offset,
                      qint64 length, QByteArray &spill)
{
    const qintptr socketFd = socket->socketDescriptor();
    qsizetype headerSent = 0;
    qint64 fileSent = 0;
    if (socketFd >= 0 && socket->state() == QAbstractSocket::ConnectedState &&
        socket->bytesToWrite() == 0) {
        // The header waits for the file's first bytes and leaves in the same segment.
        sendNow(int(socketFd), header, length > 0 ? MSG_MORE : 0, headerSent);
        // No file byte may go before the whole header has; a header cut short leaves fileSent at
        // 0.
        while (headerSent == header.size() && fileSent < length) {
            // Worked out anew each round from fileSent; given this pointer, sendfile() leaves the
            // file's own position alone.
            off_t from = off_t(offset + fileSent);
            const ssize_t n = ::sendfile(int(socketFd), fd, &from, size_t(length - fileSent));
            if (n < 0 && errno == EINTR)
                continue;
            // At least one byte was asked for, so 0 means the file has ended early.
            if (n == 0)
                return false;
            // A full send buffer: the rest is queued below. Any other error: the socket finds
            // and reports it itself.
            if (n < 0)
                break;
            fileSent += n;
        }
    }
    if (headerSent == header.size() && fileSent == length)
        return true;
    // Picks up exactly where the direct sends stopped: with length 1000, the header gone and 300
    // file bytes sent, the header slice is empty and 700 bytes are read from offset + 300.
    spill.resize(0);
    spill.append(header.sliced(headerSent));
    if (!appendFileBytes(fd, offset + fileSent, length - fileSent, spill))
        return false;
    socket->write(spill);
    return true;
}

bool bytesWaitingOnSocket(QTcpSocket *socket)
{
    const qintptr fd = socket->socketDescriptor();
    int waiting = 0;
    return fd >= 0 && ::ioctl(int(fd), FIONREAD, &waiting) == 0 && waiting > 0;
}

int sendRefusalOnSocket(QTcpSocket *socket)
{
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor < 0)
        return 0;
    for (;;) {
        if (::send(int(descriptor), nullptr, 0, MSG_DONTWAIT | MSG_NOSIGNAL) == 0)
            return 0;
        // A full send buffer is no refusal, since a message can still be queued behind it.
        if (errno != EINTR)
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
    }
}

void resetOnClose(QTcpSocket *socket)
{
    const qintptr fd = socket->socketDescriptor();
    // Lingering switched on with a time of 0 seconds makes close() discard unsent data and send a
    // reset; until then the connection works as before.
    const linger now{1, 0};
    if (fd >= 0)
        (void)::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &now, sizeof now);
}
