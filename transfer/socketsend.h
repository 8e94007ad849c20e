#pragma once

#include <QByteArrayView>

class QTcpSocket;

// Hands bytes to a connected TCP socket without a copy into Qt's write buffer when nothing is
// queued there: the kernel takes them straight from the caller's block, and only what it does
// not take at once is queued in the socket as usual (order is kept, since the queue was empty).
// A chunk answer then costs no heap block and no write notifier, which Qt would otherwise make
// for every write. False when the connection failed; the socket reports that error itself.
bool sendOnSocket(QTcpSocket *socket, QByteArrayView bytes);
