#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QTcpSocket;

// Hands bytes to a connected TCP socket without a copy into Qt's write buffer when nothing is
// queued there: the kernel takes them straight from the caller's block, and only what it does
// not take at once is queued in the socket as usual (order is kept, since the queue was empty).
// A chunk answer then costs no heap block and no write notifier, which Qt would otherwise make
// for every write. False when the connection failed; the socket reports that error itself.
bool sendOnSocket(QTcpSocket *socket, QByteArrayView bytes);

// Takes up to maxSize bytes that the kernel holds for a connected TCP socket straight into the
// caller's block, without passing them through Qt's read buffer: a chunk then arrives in one or
// two calls instead of one call and one copy per read-buffer's worth. Only for when the socket's
// own buffer is empty, or the order of the bytes would change. 0 when nothing is there now. An
// end of the connection is left where it is, for the socket to find and report as usual; a reset
// read here leaves the connection at its end too, which the socket reports as the same close.
qint64 receiveOnSocket(QTcpSocket *socket, char *into, qint64 maxSize);

// Sends header and then length bytes of the open file fd from offset, the file's bytes going
// from the page cache to the connection without passing through this process. What the
// connection does not take at once is read into spill and queued in the socket as usual, and so
// is everything when bytes are already queued there. False when the file ended before length
// bytes: the header has promised more than can follow, and the caller must close the connection.
bool sendFileOnSocket(QTcpSocket *socket, QByteArrayView header, int fd, qint64 offset,
                      qint64 length, QByteArray &spill);

// Appends length bytes of the open file fd from offset to into, reading at that offset without
// moving the file's position. False when the file ends first; into then holds what there was.
bool appendFileBytes(int fd, qint64 offset, qint64 length, QByteArray &into);

// Only the call that sends learns that the system turns a send away, and why (a reset that has
// arrived but not been read yet): an empty send asks before a message is queued. 0, or the errno
// value of the refusal.
int sendRefusalOnSocket(QTcpSocket *socket);

// True when the kernel holds bytes for the socket that have not been read: what reads straight
// from the kernel leave there unseen by the socket's own count.
bool bytesWaitingOnSocket(QTcpSocket *socket);

// Makes the socket's close a reset instead of the usual ending. The side that ends a connection
// first keeps its address and port for a minute afterwards (TIME_WAIT): a client that opens a
// connection per file and ends each one itself uses up its ports towards that server within a
// minute of small files, and every connect slows down long before. Only for an exchange that is
// over, every request answered and every byte read: a reset drops whatever is still in flight.
void resetOnClose(QTcpSocket *socket);
