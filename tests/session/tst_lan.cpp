// Whole copies on a LAN made of network namespaces on one bridge (10.203.22.0/24), discovery on:
// nobody clicks, and every catalogue fills; a copy that stops or is cut off leaves every
// catalogue, and comes back with its rows. Each copy runs on a thread inside its own namespace,
// so no datagram of this test leaves on the machine's own interfaces.
#include "common/headlesssession.h"
#include "common/netnslab.h"
#include "common/recorders.h"
#include "core/programpaths.h"
#include "core/rowlistmodel.h"
#include "net/cataloguefetch.h"
#include "net/discovery.h"
#include "net/lanpeers.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

namespace {

const QString kSubnet = QStringLiteral("10.203.22");
constexpr int kWaitMs = 10000;

struct Copy
{
    std::unique_ptr<NamespaceThread> thread;
    QTemporaryDir folder;
    RecordingDisplay *display = nullptr;
    MornetSession *session = nullptr;
    bool clientUsed = false;

    ~Copy() { stop(); }

    void stop()
    {
        if (thread && session)
            thread->call([this] {
                delete std::exchange(session, nullptr);
                delete std::exchange(display, nullptr);
            });
    }

    QList<QByteArray> catalogue()
    {
        QList<QByteArray> rows;
        thread->call([&] { rows = session->fileRows()->rows(); });
        return rows;
    }

    QList<QByteArray> searchRows()
    {
        QList<QByteArray> rows;
        thread->call([&] { rows = session->searchRows()->rows(); });
        return rows;
    }
};

QByteArray entryFor(const QString &address, const QByteArray &name)
{
    return address.toLatin1() + " | " + name + " |    1 KB";
}

} // namespace

class TestLan : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void discoveryIsOffUnlessAsked_data();
    void discoveryIsOffUnlessAsked();
    void catalogueFillsWithoutAClick();
    void stoppedCopyLeavesAndReturns();
    void copyOfTodaysProtocolIsFetchedTheOldWay();
    void settingTurnsDiscoveryOnAndOff();

private:
    void makeLab(int machines);
    // Starts a whole copy on machine i that shares files named <prefix><k>.txt.
    bool startCopy(int i, int files, const QByteArray &discoverySetting = "1");
    QList<QByteArray> expectedRows(int i, int files) const;

    std::unique_ptr<NamespaceLab> m_lab;
    std::vector<std::unique_ptr<Copy>> m_copies;
    quint16 m_port = 0;
};

// A copy started the way tests and benchmarks start one sends no datagram; nor does one whose
// user turned discovery off. Outside a namespace only these, where nothing is sent, may run.
void TestLan::discoveryIsOffUnlessAsked_data()
{
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QByteArray>("setting");
    QTest::newRow("not asked, setting on") << false << QByteArray("1");
    QTest::newRow("asked, setting off") << true << QByteArray("0");
}

void TestLan::discoveryIsOffUnlessAsked()
{
    QFETCH(bool, asked);
    QFETCH(QByteArray, setting);
    QVERIFY(!SessionOptions().discovery);
    QTemporaryDir folder;
    QFile ini(ProgramPaths(folder.filePath(QStringLiteral("mornet"))).settingsPath());
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[PEER]\r\nDiscovery=" + setting + "\r\n");
    ini.close();
    RecordingDisplay display;
    SessionOptions options = headlessOptions(folder.path(), &display, QStringLiteral("127.0.0.1"));
    options.discovery = asked;
    // A port nobody uses, should anything be sent after all.
    options.discoveryPort = 9;
    MornetSession session(options);
    session.start();
    QCOMPARE(session.settings().discovery, setting);
    QVERIFY(!session.discovery());
    QVERIFY(!session.lanPeers());
}

void TestLan::cleanup()
{
    m_copies.clear();
    m_lab.reset();
}

void TestLan::makeLab(int machines)
{
    if (!NamespaceLab::canMake())
        QSKIP("network namespaces need root and iproute2");
    m_lab = std::make_unique<NamespaceLab>(QStringLiteral("mn22s"), kSubnet, machines);
    QVERIFY(m_lab->ok());
    m_port = quint16(20000 + QRandomGenerator::global()->bounded(40000));
}

bool TestLan::startCopy(int i, int files, const QByteArray &discoverySetting)
{
    if (int(m_copies.size()) <= i)
        m_copies.resize(size_t(i + 1));
    auto copy = std::make_unique<Copy>();
    copy->thread = std::make_unique<NamespaceThread>(m_lab->ns(i));
    if (!copy->thread->enter())
        return false;
    const QString folder = copy->folder.path();
    QDir(folder).mkpath(QStringLiteral("share"));
    QDir(folder).mkpath(QStringLiteral("down"));
    for (int k = 0; k < files; ++k) {
        QFile f(folder + QStringLiteral("/share/m%1-%2.txt").arg(i).arg(k));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QByteArray(1024, 'x'));
    }
    QFile ini(ProgramPaths(folder + QStringLiteral("/mornet")).settingsPath());
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write("[PEER]\r\nID=copy" + QByteArray::number(i) +
              "\r\nShareDir=" + QFile::encodeName(folder + QStringLiteral("/share")) +
              "\r\nDownDir=" + QFile::encodeName(folder + QStringLiteral("/down")) +
              "\r\nDiscovery=" + discoverySetting + "\r\n");
    ini.close();
    bool started = false;
    Copy *raw = copy.get();
    const QString address = m_lab->address(i);
    const quint16 port = m_port;
    copy->thread->call([&, raw] {
        raw->display = new RecordingDisplay;
        SessionOptions options = headlessOptions(folder, raw->display, address);
        options.discovery = true;
        options.discoveryPort = port;
        raw->session = new MornetSession(options);
        QObject::connect(raw->session, &MornetSession::connectionStateChanged,
                         [raw] { raw->clientUsed = true; });
        raw->session->start();
        started = true;
    });
    m_copies[size_t(i)] = std::move(copy);
    return started;
}

QList<QByteArray> TestLan::expectedRows(int i, int files) const
{
    QList<QByteArray> rows;
    for (int k = 0; k < files; ++k)
        rows.append(
            entryFor(m_lab->address(i), QStringLiteral("m%1-%2.txt").arg(i).arg(k).toLatin1()));
    return rows;
}

static bool holdsAll(const QList<QByteArray> &catalogue, const QList<QByteArray> &rows)
{
    for (const QByteArray &row : rows) {
        if (!catalogue.contains(row))
            return false;
    }
    return true;
}

static bool holdsNone(const QList<QByteArray> &catalogue, const QList<QByteArray> &rows)
{
    for (const QByteArray &row : rows) {
        if (catalogue.contains(row))
            return false;
    }
    return true;
}

void TestLan::catalogueFillsWithoutAClick()
{
    makeLab(3);
    for (int i = 0; i < 3; ++i)
        QVERIFY(startCopy(i, 3));
    QList<QByteArray> all;
    for (int i = 0; i < 3; ++i)
        all += expectedRows(i, 3);
    for (int i = 0; i < 3; ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(holdsAll(m_copies[size_t(i)]->catalogue(), all), kWaitMs);
        // Nothing but the own lists came: each row once.
        QCOMPARE(m_copies[size_t(i)]->catalogue().size(), all.size());
        // The user's one outbound connection was never used.
        QVERIFY(!m_copies[size_t(i)]->clientUsed);
    }
    // Versions unchanged: nobody fetches again.
    QTest::qWait(1000);
    for (int i = 0; i < 3; ++i) {
        Copy &c = *m_copies[size_t(i)];
        int running = -1;
        c.thread->call([&] { running = c.session->lanPeers()->fetchesRunning(); });
        QCOMPARE(running, 0);
    }
}

void TestLan::stoppedCopyLeavesAndReturns()
{
    makeLab(3);
    for (int i = 0; i < 3; ++i)
        QVERIFY(startCopy(i, 3));
    for (int i = 0; i < 3; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(holdsAll(m_copies[0]->catalogue(), expectedRows(i, 3)), kWaitMs);
    Copy &first = *m_copies[0];
    first.thread->call([&] {
        first.session->lanPeers()->setTimings(1500, 700, 100);
        first.session->search(QStringLiteral("*"));
    });
    QVERIFY(holdsAll(first.searchRows(), expectedRows(2, 3)));

    // Stopped: it says bye, and its rows leave the catalogue and the search results at once.
    m_copies[2]->stop();
    QTRY_VERIFY_WITH_TIMEOUT(holdsNone(first.catalogue(), expectedRows(2, 3)), 3000);
    QVERIFY(holdsNone(first.searchRows(), expectedRows(2, 3)));
    QVERIFY(holdsAll(first.catalogue(), expectedRows(1, 3)));

    // Cut off without a word: gone after the silence, back with its rows once heard again.
    Copy &second = *m_copies[1];
    second.thread->call([&] { second.session->discovery()->setAnnounceInterval(300, 0); });
    QVERIFY(m_lab->plug(1, false));
    QTRY_VERIFY_WITH_TIMEOUT(holdsNone(first.catalogue(), expectedRows(1, 3)), 5000);
    QVERIFY(holdsAll(first.catalogue(), expectedRows(0, 3)));
    QVERIFY(m_lab->plug(1, true));
    QTRY_VERIFY_WITH_TIMEOUT(holdsAll(first.catalogue(), expectedRows(1, 3)), kWaitMs);
}

// A copy that speaks only the info block: it never answers the request for own files, so the
// fetch falls back to today's exchange and takes its whole block.
void TestLan::copyOfTodaysProtocolIsFetchedTheOldWay()
{
    makeLab(2);
    QVERIFY(startCopy(0, 1));
    NamespaceThread old(m_lab->ns(1));
    QVERIFY(old.enter());
    const QByteArray oldRow = entryFor(m_lab->address(1), "old.txt");
    const QByteArray relayed = entryFor(QStringLiteral("10.203.22.99"), "relayed.txt");
    QTcpServer *server = nullptr;
    QByteArray *heardText = new QByteArray;
    quint16 controlPort = 0;
    old.call([&] {
        server = new QTcpServer;
        server->listen(QHostAddress::AnyIPv4, 0);
        controlPort = server->serverPort();
        QObject::connect(server, &QTcpServer::newConnection, [&, server, heardText] {
            QTcpSocket *socket = server->nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [=] {
                heardText->append(socket->readAll());
                if (heardText->endsWith("#REQUESTINFO#"))
                    socket->write("#PEERNAME#old#FILENAME#" + oldRow + "#FILENAME#" + relayed);
            });
        });
        DiscoveryDatagram d;
        d.instance = 77;
        d.controlPort = controlPort;
        d.filePort = 1;
        d.listVersion = 1;
        d.fileCount = 1;
        d.name = "old";
        QUdpSocket udp;
        udp.writeDatagram(discoveryDatagramBytes(d), QHostAddress(kSubnet + QStringLiteral(".255")),
                          m_port);
    });
    Copy &first = *m_copies[0];
    QTRY_VERIFY_WITH_TIMEOUT(first.catalogue().contains(oldRow),
                             kWaitMs + CatalogueFetch::kOwnAnswerMs);
    QTRY_VERIFY_WITH_TIMEOUT(first.catalogue().contains(relayed), kWaitMs);
    QByteArray sent;
    old.call([&] { sent = *heardText; });
    // It was asked for its own files first, then sent today's block with this copy's own file.
    QVERIFY(sent.startsWith("#PEERNAME#copy0#REQUESTOWN#"));
    QVERIFY(sent.contains("#FILENAME#" + expectedRows(0, 1).constFirst()));
    QVERIFY(sent.endsWith("#REQUESTINFO#"));
    old.call([&] {
        delete server;
        delete heardText;
    });
}

void TestLan::settingTurnsDiscoveryOnAndOff()
{
    makeLab(2);
    QVERIFY(startCopy(0, 2));
    QVERIFY(startCopy(1, 2, "0"));
    Copy &second = *m_copies[1];
    bool running = true;
    second.thread->call([&] { running = second.session->discovery(); });
    QVERIFY(!running);
    QTest::qWait(500);
    QVERIFY(holdsNone(m_copies[0]->catalogue(), expectedRows(1, 2)));
    second.thread->call([&] { second.session->setSetting(&PeerSettings::discovery, "1"); });
    QTRY_VERIFY_WITH_TIMEOUT(holdsAll(m_copies[0]->catalogue(), expectedRows(1, 2)), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(holdsAll(second.catalogue(), expectedRows(0, 2)), kWaitMs);
    // Off again: it says bye and its rows leave the other catalogue.
    second.thread->call([&] { second.session->setSetting(&PeerSettings::discovery, "0"); });
    QTRY_VERIFY_WITH_TIMEOUT(holdsNone(m_copies[0]->catalogue(), expectedRows(1, 2)), 3000);
}

QTEST_MAIN(TestLan)
#include "tst_lan.moc"
