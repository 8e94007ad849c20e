#pragma once

#include <QTcpSocket>

#include <sys/socket.h>

// Closes a test peer's socket with a TCP reset instead of a FIN: linger on, zero seconds.
inline void resetConnection(QTcpSocket &socket)
{
    const linger hard{1, 0};
    ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    socket.abort();
}
