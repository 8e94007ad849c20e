#pragma once

#include <QByteArray>

class QHostAddress;

// An address as lists and entries carry it: plain dotted IPv4, also when the socket reports it
// in the IPv4-mapped IPv6 form; any other address in Qt's text form.
QByteArray dottedAddress(const QHostAddress &address);
