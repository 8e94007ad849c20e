#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <QHostAddress>

// An address as lists and entries carry it: plain dotted IPv4, also when the socket reports it
// in the IPv4-mapped IPv6 form; any other address in Qt's text form.
QByteArray dottedAddress(const QHostAddress &address);

// The IPv4 address that text names in the plain dotted form only: four decimal numbers 0-255
// joined by dots, no blanks, no leading zeros. A null address for anything else, since "1.2.3" or
// "010.0.0.1" would name some other host than the user meant.
QHostAddress dottedIpv4(QByteArrayView text);

// True when text has the form of a host name that may be looked up ("sora-pc",
// "files.example.org"): at most 253 characters in labels of 1 to 63 letters, digits and "-",
// none starting or ending with "-", joined by single dots; the last label not all digits, so
// that a mistyped address ("1.2.3", "10.0.0.256") is never sent to a name server.
bool isHostName(QByteArrayView text);
