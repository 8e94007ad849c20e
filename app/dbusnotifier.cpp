/*
 * Finds the session bus address in the environment and sends desktop notices over a private, named
 * D-Bus connection. notify() goes through joinBus(), which connects on the first call and
 * afterwards only looks the connection up by its name. A failed join and an error reply both end
 * in sayUnavailable(), which speaks once. Nothing here waits for the notification service's
 * answer: a watcher receives it later from the event loop.
 */
#include "app/dbusnotifier.h"

#include "core/apptitle.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QVariantMap>

#include <atomic>
#include <utility>

namespace {

// Each notifier has a connection of its own, so tests can run one beside another.
QString newConnectionName()
{
    static std::atomic<int> next{0};
    return QStringLiteral("mornet-notifier-%1").arg(next++);
}

} // namespace

QString DBusNotifier::sessionBusAddress(const QProcessEnvironment &environment)
{
    const QString variable = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");
    if (environment.contains(variable))
        return environment.value(variable);
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (runtime.isEmpty())
        return QString();
    const QString socket = runtime + QStringLiteral("/bus");
    // Only a socket of the user's own: nothing is launched to answer.
    if (!QFileInfo(socket).exists())
        return QString();
    return QStringLiteral("unix:path=") + socket;
}

DBusNotifier::DBusNotifier(const QString &busAddress, QObject *parent)
    : QObject(parent), m_address(busAddress), m_connectionName(newConnectionName())
{}

DBusNotifier::~DBusNotifier()
{
    if (m_joined)
        QDBusConnection::disconnectFromBus(m_connectionName);
}

bool DBusNotifier::joinBus()
{
    // The name finds the connection made earlier; no second connect is made, and a connection
    // since lost gives false.
    if (m_joined)
        return QDBusConnection(m_connectionName).isConnected();
    if (m_address.isEmpty()) {
        sayUnavailable(tr("there is no session bus"));
        return false;
    }
    // Set before the attempt, so that the destructor also drops the name when connecting failed.
    m_joined = true;
    const QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_connectionName);
    if (!bus.isConnected()) {
        sayUnavailable(bus.lastError().message());
        return false;
    }
    return true;
}

void DBusNotifier::notify(const DesktopNotice &notice)
{
    if (!joinBus())
        return;
    // The arguments stand in the order Notify fixes: application name, id of a notice to replace
    // (0 for none), icon, summary, body, actions, hints, expiry. D-Bus arguments are typed, so the
    // 0 must stay unsigned.
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // Servers read the body as simple markup: what a peer wrote is shown as written.
    call << QString::fromLatin1(kAppTitle) << 0u << QString() << notice.summary
         << notice.body.toHtmlEscaped() << QStringList()
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("mornet")}}
         << kDefaultExpiry;
    const QDBusPendingCall pending =
        QDBusConnection(m_connectionName).asyncCall(call, kReplyTimeoutMs);
    // Being a child of the notifier, a watcher still waiting goes away with it; one that has its
    // answer deletes itself.
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *done) {
                if (done->isError())
                    sayUnavailable(done->error().message());
                done->deleteLater();
            });
}

void DBusNotifier::sayUnavailable(const QString &why)
{
    // exchange() returns the old value: false on the first call, which goes on to report, and true
    // afterwards.
    if (std::exchange(m_saidUnavailable, true))
        return;
    qInfo("Desktop notifications are not shown: %s", qPrintable(why));
    emit unavailable(why);
}
