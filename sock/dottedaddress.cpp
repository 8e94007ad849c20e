#include "sock/dottedaddress.h"

#include <QHostAddress>

QByteArray dottedAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return (isV4 ? QHostAddress(v4) : address).toString().toLatin1();
}

QHostAddress dottedIpv4(QByteArrayView text)
{
    const QString shown = QString::fromLatin1(text);
    QHostAddress address;
    if (!address.setAddress(shown) || address.protocol() != QAbstractSocket::IPv4Protocol ||
        address.toString() != shown)
        return QHostAddress();
    return address;
}
