// The desktop notifier against a notification service of its own: a private bus run by the test
// with a stand-in service on it. The machine's own session bus is never joined.
#include "app/dbusnotifier.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kWaitMs = 10000;

// A bus that only this test uses: no service is started on demand, so a service that is not
// registered is really absent.
const char kBusConfig[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:dir=%1</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

struct NotifyCall
{
    QString appName;
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

} // namespace

// Stands in for the desktop's notification service. Answers every call unless told to keep
// quiet, as a hung service would.
class FakeNotifications : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QList<NotifyCall> calls;
    bool answer = true;

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &icon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout)
    {
        calls.append({appName, replacesId, icon, summary, body, actions, hints, expireTimeout});
        if (!answer)
            setDelayedReply(true); // and never replies
        return uint(calls.size());
    }
};

class TestDBusNotifier : public QObject
{
    Q_OBJECT

private:
    // Starts the private bus; false (and the test skipped) where the bus program is missing.
    bool startBus()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            return false;
        m_dir = std::make_unique<QTemporaryDir>();
        const QString config = m_dir->filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QString::fromLatin1(kBusConfig).arg(m_dir->path()).toUtf8());
        f.close();
        m_bus = std::make_unique<QProcess>();
        m_bus->start(program, {QStringLiteral("--config-file=") + config,
                               QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_bus->waitForStarted(kWaitMs))
            return false;
        while (!m_bus->canReadLine() && m_bus->waitForReadyRead(kWaitMs)) {
        }
        m_address = QString::fromUtf8(m_bus->readLine()).trimmed();
        return !m_address.isEmpty();
    }

    // Puts the stand-in service on the private bus.
    void registerService()
    {
        QDBusConnection service = QDBusConnection::connectToBus(m_address, kServiceConnection);
        QVERIFY2(service.isConnected(), qPrintable(service.lastError().message()));
        QVERIFY(service.registerObject(QString::fromLatin1(DBusNotifier::kPath), &m_fake,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QString::fromLatin1(DBusNotifier::kService)));
    }

    QString m_address;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_bus;
    FakeNotifications m_fake;
    inline static const QString kServiceConnection = QStringLiteral("fake-notifications");

private slots:
    void cleanup()
    {
        QDBusConnection::disconnectFromBus(kServiceConnection);
        if (m_bus) {
            m_bus->terminate();
            m_bus->waitForFinished(kWaitMs);
            m_bus.reset();
        }
        m_fake.calls.clear();
        m_fake.answer = true;
        m_address.clear();
    }

    void sessionBusAddress_data();
    void sessionBusAddress();
    void noticeReachesTheService();
    void absentServiceIsSaidOnce_data();
    void absentServiceIsSaidOnce();
};

void TestDBusNotifier::sessionBusAddress_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<bool>("busSocket");
    QTest::addColumn<QString>("address");
    QTest::newRow("address set") << QStringList{"DBUS_SESSION_BUS_ADDRESS=unix:path=/x/bus",
                                                "XDG_RUNTIME_DIR=%1"}
                                 << true << "unix:path=/x/bus";
    // Set empty on purpose: no bus, also where the user's socket is there.
    QTest::newRow("address set empty")
        << QStringList{"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=%1"} << true << "";
    QTest::newRow("user's socket")
        << QStringList{"XDG_RUNTIME_DIR=%1"} << true << "unix:path=%1/bus";
    QTest::newRow("no socket") << QStringList{"XDG_RUNTIME_DIR=%1"} << false << "";
    QTest::newRow("nothing") << QStringList{} << false << "";
}

void TestDBusNotifier::sessionBusAddress()
{
    QFETCH(QStringList, variables);
    QFETCH(bool, busSocket);
    QFETCH(QString, address);
    QTemporaryDir runtime;
    if (busSocket) {
        QFile socket(runtime.filePath(QStringLiteral("bus")));
        QVERIFY(socket.open(QIODevice::WriteOnly));
    }
    QProcessEnvironment environment;
    for (const QString &v : variables) {
        const qsizetype eq = v.indexOf(u'=');
        const QString value = v.mid(eq + 1);
        environment.insert(v.left(eq), value.contains(u'%') ? value.arg(runtime.path()) : value);
    }
    QCOMPARE(DBusNotifier::sessionBusAddress(environment),
             address.contains(u'%') ? address.arg(runtime.path()) : address);
}

void TestDBusNotifier::noticeReachesTheService()
{
    if (!startBus())
        QSKIP("dbus-daemon is not installed");
    registerService();
    DBusNotifier notifier(m_address);
    QSignalSpy unavailable(&notifier, &DBusNotifier::unavailable);
    notifier.notify({QStringLiteral("Chat"), QStringLiteral("kim : <b>hi</b> & bye")});
    notifier.notify(DesktopNotice::downloadFinished(QStringLiteral("노래.mp3")));
    QTRY_COMPARE_WITH_TIMEOUT(m_fake.calls.size(), 2, kWaitMs);

    const NotifyCall &chat = m_fake.calls.at(0);
    QCOMPARE(chat.appName, QStringLiteral("MORNET"));
    QCOMPARE(chat.replacesId, 0u);
    QCOMPARE(chat.summary, QStringLiteral("Chat"));
    // The service reads markup: a peer's text is shown as it was written.
    QCOMPARE(chat.body, QStringLiteral("kim : &lt;b&gt;hi&lt;/b&gt; &amp; bye"));
    QVERIFY(chat.actions.isEmpty());
    QCOMPARE(chat.expireTimeout, -1);
    QCOMPARE(chat.hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("mornet"));
    QCOMPARE(m_fake.calls.at(1).summary, QStringLiteral("Download finished"));
    QCOMPARE(m_fake.calls.at(1).body, QStringLiteral("노래.mp3"));
    // Answered: nothing is said.
    QTRY_VERIFY_WITH_TIMEOUT(notifier.findChildren<QObject *>().isEmpty(), kWaitMs);
    QCOMPARE(unavailable.size(), 0);
}

void TestDBusNotifier::absentServiceIsSaidOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("no bus") << "none";
    QTest::newRow("bus gone") << "gone";
    QTest::newRow("no service on the bus") << "absent";
    QTest::newRow("service never answers") << "hung";
}

// No box, no wait: the notice is dropped and one line says why, however many notices follow.
void TestDBusNotifier::absentServiceIsSaidOnce()
{
    QFETCH(QString, kind);
    QString address;
    if (kind == u"gone") {
        QTemporaryDir gone;
        address = QStringLiteral("unix:path=") + gone.filePath(QStringLiteral("bus"));
    } else if (kind != u"none") {
        if (!startBus())
            QSKIP("dbus-daemon is not installed");
        address = m_address;
        if (kind == u"hung") {
            registerService();
            m_fake.answer = false;
        }
    }
    DBusNotifier notifier(address);
    QSignalSpy unavailable(&notifier, &DBusNotifier::unavailable);
    QTest::ignoreMessage(
        QtInfoMsg, QRegularExpression(QStringLiteral("^Desktop notifications are not shown")));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 3; ++i)
        notifier.notify(DesktopNotice::chatLine(QStringLiteral("kim : hi")));
    // The calls return at once, whatever the bus does.
    QVERIFY2(clock.elapsed() < DBusNotifier::kReplyTimeoutMs, qPrintable(kind));
    QTRY_COMPARE_WITH_TIMEOUT(unavailable.size(), 1, kWaitMs + DBusNotifier::kReplyTimeoutMs);
    // Every call has had its answer or time-out by now; none said more.
    QTRY_VERIFY_WITH_TIMEOUT(notifier.findChildren<QObject *>().isEmpty(),
                             kWaitMs + DBusNotifier::kReplyTimeoutMs);
    QCOMPARE(unavailable.size(), 1);
    QVERIFY(!unavailable.first().first().toString().isEmpty());
    if (kind == u"hung")
        QCOMPARE(m_fake.calls.size(), 3);
}

QTEST_GUILESS_MAIN(TestDBusNotifier)
#include "tst_dbusnotifier.moc"
