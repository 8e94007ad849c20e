#pragma once

#include <QByteArray>

// The address this copy shows for its own files in its own catalogue: the first IPv4 address of
// an interface that is up, running and not the loopback, in dotted form; else of one that is up
// though not running; else "127.0.0.1". Never "0.0.0.0". Peers never see it: the entries an info
// block carries give the address the receiving peer reached this copy at.
QByteArray thisHostAddress();
