// Connect with a host name: looked up without blocking, the status bar saying so, the first IPv4
// address dialled; a name that names none ends in one clear box. Dotted addresses and texts that
// are neither stay as they always were. The names looked up here are answered from /etc/hosts or
// by a stand-in resolver: no query leaves the machine.
#include "app/sessiontexts.h"
#include "common/headlesssession.h"
#include "common/recorders.h"
#include "core/rowlistmodel.h"
#include "net/controlclient.h"
#include "net/peernetwork.h"
#include "sock/dottedaddress.h"

#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Upper bound only: the QTRY macros poll and go on as soon as the values match, so a passing run
// does not wait this long.
constexpr int kWaitMs = 10 * 1000;

// What a stand-in resolver answers for any name, and which names it was asked for.
struct StandIn
{
    // Handed over in this order, so a test can put an IPv6 address ahead of the IPv4 ones.
    QList<QHostAddress> addresses;
    // Stays empty when the lookup itself succeeds, even if none of the addresses is usable.
    QString error;
    QStringList asked;
    bool answer = true; // false: holds the answer back, as a slow name server would
    // Set only while answer is false; the test then calls it itself to deliver the late answer.
    SessionOptions::LookupDone pending;
};

// One whole session in its own temporary folder, with every status text it shows after its start
// kept in order. A test makes the listening copy first, because the dialling copy needs its
// control port at construction.
struct Copy
{
    // The lookup keeps the bare standIn pointer, so the StandIn must outlive the Copy: tests
    // declare it first. With a null standIn the lookup stays as headlessOptions left it.
    explicit Copy(StandIn *standIn = nullptr, quint16 dialControl = 0)
    {
        SessionOptions options =
            headlessOptions(dir.path(), &display, QStringLiteral("127.0.0.3"), dialControl);
        if (standIn) {
            options.hostLookup = [standIn](const QString &name, QObject *context,
                                           const SessionOptions::LookupDone &done) {
                standIn->asked.append(name);
                if (!standIn->answer) {
                    // Kept without regard to the context, so the test can still call it after the
                    // session has given the lookup up.
                    standIn->pending = done;
                    return;
                }
                // Answered from the event loop, as the real resolver answers.
                QMetaObject::invokeMethod(
                    context, [standIn, done] { done(standIn->addresses, standIn->error); },
                    Qt::QueuedConnection);
            };
        }
        // The options are complete by now: a lookup set on them later would not reach the session.
        session = std::make_unique<MornetSession>(options);
        session->start();
        // Connected after start(), so the tests can count positions from their own connect():
        // index 0 is the first status that call causes.
        QObject::connect(session.get(), &MornetSession::connectionStateChanged, session.get(),
                         [this](ConnectionState state, const QByteArray &address) {
                             statuses.append(SessionTexts::statusText(state, address));
                         });
        showConnectFailures(*session, display, session.get());
    }

    void connect(const QByteArray &typed) { connectCommand(*session, display, typed); }

    // The folder and the display are declared before the session and so destroyed after it, since
    // the session was given the path of one and a pointer to the other.
    QTemporaryDir dir;
    RecordingDisplay display;
    std::unique_ptr<MornetSession> session;
    QStringList statuses;
};

} // namespace

class TestHostNames : public QObject
{
    Q_OBJECT

private slots:
    void hostNameForm_data();
    void hostNameForm();
    void localhostFromTheHostsFile();
    void firstIpv4AddressDialled();
    void nameNotFound_data();
    void nameNotFound();
    void dottedAndOtherTextsAsBefore_data();
    void dottedAndOtherTextsAsBefore();
    void disconnectWhileResolving();
};

void TestHostNames::hostNameForm_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("name");
    QTest::newRow("one label") << QByteArray("sora-pc") << true;
    QTest::newRow("dotted name") << QByteArray("files.example.org") << true;
    QTest::newRow("digits first") << QByteArray("4chan.local") << true;
    QTest::newRow("dotted address") << QByteArray("10.0.0.1") << false;
    QTest::newRow("three numbers") << QByteArray("1.2.3") << false;
    // 300 does not fit in one byte of an address, yet the text does not become a name for that: a
    // mistyped address must not be looked up.
    QTest::newRow("number too big") << QByteArray("10.1.1.300") << false;
    QTest::newRow("blank") << QByteArray("sora pc") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("empty label") << QByteArray("a..b") << false;
    QTest::newRow("trailing dot") << QByteArray("sora-pc.") << false;
    QTest::newRow("leading hyphen") << QByteArray("-sora") << false;
    QTest::newRow("trailing hyphen") << QByteArray("sora-") << false;
    QTest::newRow("underscore") << QByteArray("sora_pc") << false;
    QTest::newRow("not ASCII") << QByteArray("소라") << false;
    // 63 characters is the longest label allowed; this row and the next stand on either side of
    // the limit.
    QTest::newRow("label of 63") << QByteArray(63, 'a') << true;
    QTest::newRow("label of 64") << QByteArray(64, 'a') << false;
    // Three times 63 + 1 is 192, and 62 more make 254, one above the limit of 253. Each label is
    // within 63, so only the total length can refuse this text.
    QTest::newRow("254 characters")
        << (QByteArray(63, 'a') + '.').repeated(3) + QByteArray(62, 'b') << false;
}

void TestHostNames::hostNameForm()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, name);
    QCOMPARE(isHostName(text), name);
}

// The system's own resolver, for a name every system answers from its hosts file.
void TestHostNames::localhostFromTheHostsFile()
{
    QFile hosts(QStringLiteral("/etc/hosts"));
    if (!hosts.open(QIODevice::ReadOnly) || !hosts.readAll().contains("127.0.0.1"))
        QSKIP("/etc/hosts does not name localhost");
    Copy server;
    Copy client(nullptr, server.session->controlPort());
    client.connect("localhost");
    // Read straight after connect(), with no event loop run in between: the status must be there
    // before any answer is.
    QCOMPARE(client.statuses.value(0), QStringLiteral("Resolving localhost .."));
    // value() gives an empty string while the index does not exist yet, so polling it is fine.
    // Once index 2 is there, index 1 can be read without waiting.
    QTRY_COMPARE_WITH_TIMEOUT(client.statuses.value(2), QStringLiteral("Connected "), kWaitMs);
    QCOMPARE(client.statuses.value(1), QStringLiteral("Connetcting .. 127.0.0.1"));
    QCOMPARE(client.session->network()->clientSocket()->remoteAddress(), QByteArray("127.0.0.1"));
    // The server learns of the client through its own socket events, perhaps after the client
    // already shows itself connected, hence a second wait.
    QTRY_COMPARE_WITH_TIMEOUT(server.session->onlineRows()->count(), 1, kWaitMs);
    QVERIFY(client.display.messages.isEmpty());
    // The name is kept in the server list as typed, for the next time.
    QVERIFY(client.session->serverRows()->rows().contains("localhost"));
}

void TestHostNames::firstIpv4AddressDialled()
{
    Copy server;
    StandIn standIn;
    // The IPv6 address comes first and must be passed over; the second IPv4 address would show in
    // the status text if the last one were picked instead of the first.
    standIn.addresses = {QHostAddress(QStringLiteral("::1")),
                         QHostAddress(QStringLiteral("127.0.0.1")),
                         QHostAddress(QStringLiteral("127.0.0.9"))};
    Copy client(&standIn, server.session->controlPort());
    client.connect("sora-pc");
    // Comparing the whole list also shows that the name was asked for once only.
    QCOMPARE(standIn.asked, QStringList{QStringLiteral("sora-pc")});
    QTRY_COMPARE_WITH_TIMEOUT(client.statuses.value(2), QStringLiteral("Connected "), kWaitMs);
    QCOMPARE(client.statuses.mid(0, 2), (QStringList{QStringLiteral("Resolving sora-pc .."),
                                                     QStringLiteral("Connetcting .. 127.0.0.1")}));
}

void TestHostNames::nameNotFound_data()
{
    QTest::addColumn<QList<QHostAddress>>("addresses");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("box");
    QTest::newRow("unknown name")
        << QList<QHostAddress>{} << QStringLiteral("Host not found")
        << QStringLiteral("Cannot find the computer \"nosuchhost.invalid\": Host not found");
    // The lookup succeeds and gives no error text, so the box has to state a reason of its own.
    QTest::newRow("only IPv6")
        << QList<QHostAddress>{QHostAddress(QStringLiteral("fe80::1"))} << QString()
        << QStringLiteral(
               "Cannot find the computer \"nosuchhost.invalid\": it has no IPv4 address");
}

void TestHostNames::nameNotFound()
{
    QFETCH(QList<QHostAddress>, addresses);
    QFETCH(QString, error);
    QFETCH(QString, box);
    StandIn standIn;
    standIn.addresses = addresses;
    standIn.error = error;
    Copy client(&standIn);
    client.connect("nosuchhost.invalid");
    QTRY_COMPARE_WITH_TIMEOUT(client.display.messages, QStringList{box}, kWaitMs);
    // No connecting status stands between the two: nothing was dialled.
    QCOMPARE(client.statuses, (QStringList{QStringLiteral("Resolving nosuchhost.invalid .."),
                                           QStringLiteral("disconnetctied ")}));
    QVERIFY(!client.session->network()->clientSocket()->isConnected());
}

void TestHostNames::dottedAndOtherTextsAsBefore_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("dotted address") << QByteArray("127.0.0.1") << QStringList{};
    QTest::newRow("three numbers")
        << QByteArray("1.2.3") << QStringList{QString::fromUtf16(SessionTexts::kConnectFailed)};
    QTest::newRow("blank in it") << QByteArray("sora pc")
                                 << QStringList{QString::fromUtf16(SessionTexts::kConnectFailed)};
}

void TestHostNames::dottedAndOtherTextsAsBefore()
{
    QFETCH(QByteArray, typed);
    QFETCH(QStringList, messages);
    Copy server;
    StandIn standIn;
    Copy client(&standIn, server.session->controlPort());
    client.connect(typed);
    // Compared without waiting: a text that is neither form must give its box before connect()
    // returns.
    QCOMPARE(client.display.messages, messages);
    QVERIFY(standIn.asked.isEmpty());
    QVERIFY(!client.statuses.value(0).startsWith(QStringLiteral("Resolving")));
}

// A lookup that has not answered when the user gives up: its late answer dials nothing.
void TestHostNames::disconnectWhileResolving()
{
    // A listening copy, so that a dial made by mistake would have something to reach.
    Copy server;
    StandIn standIn;
    standIn.answer = false;
    standIn.addresses = {QHostAddress(QStringLiteral("127.0.0.1"))};
    Copy client(&standIn, server.session->controlPort());
    client.connect("slow-name");
    QCOMPARE(client.statuses, QStringList{QStringLiteral("Resolving slow-name ..")});
    client.session->disconnectClick();
    QCOMPARE(client.statuses.value(1), QStringLiteral("disconnetctied "));
    QVERIFY(standIn.pending);
    // The stand-in answers inside this call: a dial would show at once.
    standIn.pending(standIn.addresses, QString());
    // Still only the resolving and the disconnected status: the late answer added neither a dial
    // nor a second disconnect.
    QCOMPARE(client.statuses.size(), 2);
    QVERIFY(client.display.messages.isEmpty());
}

// Runs without a GUI but with an application object, whose event loop the queued answers and the
// sockets need.
QTEST_GUILESS_MAIN(TestHostNames)
#include "tst_hostnames.moc"
