#include "share/hostaddress.h"

#include "sock/dottedaddress.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace {

constexpr char kNoAddress[] = "0.0.0.0";

bool isReachableInterface(const QNetworkInterface &iface)
{
    const auto flags = iface.flags();
    return flags.testFlag(QNetworkInterface::IsUp) &&
           flags.testFlag(QNetworkInterface::IsRunning) &&
           !flags.testFlag(QNetworkInterface::IsLoopBack);
}

} // namespace

QByteArray thisHostAddress()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        if (!isReachableInterface(iface))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() == QAbstractSocket::IPv4Protocol)
                return dottedAddress(address);
        }
    }
    return kNoAddress;
}
