#pragma once

#include "app/desktopnotifier.h"

#include <QDBusConnection>
#include <QObject>

class QProcessEnvironment;

// Tells the desktop through its notification service (org.freedesktop.Notifications) on the
// user's session bus. The bus is joined at the first notice, never launched; every call is
// asynchronous with a short reply time-out, so a missing or hung service costs nothing but the
// notice. The first notice that cannot be given is said once (unavailable and one log line);
// later ones are tried again in silence, as the service may come later.
class DBusNotifier : public QObject, public DesktopNotifier
{
    Q_OBJECT

public:
    static constexpr char kService[] = "org.freedesktop.Notifications";
    static constexpr char kPath[] = "/org/freedesktop/Notifications";
    static constexpr char kInterface[] = "org.freedesktop.Notifications";
    static constexpr int kReplyTimeoutMs = 3000;
    // The server's own choice of how long a notice stays.
    static constexpr int kDefaultExpiry = -1;

    // The session bus of the environment: its DBUS_SESSION_BUS_ADDRESS when the variable is
    // there (set empty: no bus), otherwise the user's bus socket under XDG_RUNTIME_DIR when it
    // exists; empty when there is no bus to join.
    static QString sessionBusAddress(const QProcessEnvironment &environment);

    // busAddress empty: there is no bus, and no notice is given.
    explicit DBusNotifier(const QString &busAddress, QObject *parent = nullptr);
    ~DBusNotifier() override;

    void notify(const DesktopNotice &notice) override;

signals:
    // The first notice that could not be given, and why; once per notifier.
    void unavailable(const QString &why);

private:
    bool joinBus();
    void sayUnavailable(const QString &why);

    QString m_address;
    QString m_connectionName;
    bool m_joined = false;
    bool m_saidUnavailable = false;
};
