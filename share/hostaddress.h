#pragma once

#include <QByteArray>

// This host's address as peers should reach it: the first IPv4 address of an interface that is
// up, running and not the loopback, in dotted form; "0.0.0.0" when there is none.
QByteArray thisHostAddress();
