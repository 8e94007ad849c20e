#include "share/hostaddress.h"

#include "sock/dottedaddress.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace {

// What this copy shows for itself when no interface but the loopback has an address: it can
// always reach itself there.
constexpr char kLoopbackAddress[] = "127.0.0.1";

enum class Pass { Running, Up };

bool fitsPass(const QNetworkInterface &iface, Pass pass)
{
    const auto flags = iface.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
        return false;
    return pass == Pass::Up || flags.testFlag(QNetworkInterface::IsRunning);
}

} // namespace

QByteArray thisHostAddress()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    // An interface can be up with an address and yet not be reported running (one end of a
    // veth pair, say): its address still beats none.
    for (const Pass pass : {Pass::Running, Pass::Up}) {
        for (const QNetworkInterface &iface : interfaces) {
            if (!fitsPass(iface, pass))
                continue;
            for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
                const QHostAddress address = entry.ip();
                if (address.protocol() == QAbstractSocket::IPv4Protocol)
                    return dottedAddress(address);
            }
        }
    }
    return kLoopbackAddress;
}
