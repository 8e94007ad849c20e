// What all control connections hold together: one budget over their pending texts and their own
// bytes waiting to be sent, and the catalogue that many askers get sent once, not once each.
#include "peerharness.h"
#include "net/connectionmemory.h"
#include "share/fileentry.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

namespace {

QStringList g_warnings;

void catchWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        g_warnings.append(text);
}

// A client that connects from an address of its own and never reads what it is sent.
struct Asker
{
    Asker(Peer &copy, const QByteArray &fromAddress)
    {
        ControlServer *server = copy.net.controlServer();
        QSignalSpy accepted(server, &ControlServer::clientConnected);
        socket.setReadBufferSize(1);
        ok = connectRaw(socket, fromAddress.constData(), copy.port()) &&
             (!accepted.isEmpty() || accepted.wait(kPeerWaitMs));
        if (ok)
            connection = accepted.at(0).at(0).value<ControlConnection *>();
    }

    QTcpSocket socket;
    ControlConnection *connection = nullptr;
    bool ok = false;
};

QByteArray askerAddress(int i)
{
    return "127.0.0." + QByteArray::number(10 + i);
}

} // namespace

class TestConnectionMemory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<ControlConnection *>(); }
    void manyAskersShareOneCatalogue();
    void unfinishedTextsOverTheBudget();
};

// Twenty peers ask for the catalogue and read nothing: each gets its own head, but the files'
// part waiting for all of them is one block, which counts for none of them, and nobody is cut
// off, although the budget is smaller than twenty catalogues.
void TestConnectionMemory::manyAskersShareOneCatalogue()
{
    constexpr int kAskers = 20;
    constexpr int kRows = 400000;
    Peer a("kim", "127.0.0.2");
    QList<QByteArray> files;
    for (int i = 0; i < kRows; ++i)
        files.append(fileEntry("127.0.0.2", "Track " + QByteArray::number(i) + ".mp3", i));
    a.net.files()->appendMany(files);
    const qint64 blockBytes = a.net.infoBlock(InfoBlockEnd::WithoutRequest).size();
    ConnectionMemory &memory = a.net.controlServer()->memory();
    memory.setBudget(4 * blockBytes);

    std::vector<std::unique_ptr<Asker>> askers;
    QSignalSpy read(a.net.controlServer(), &ControlServer::clientRead);
    for (int i = 0; i < kAskers; ++i) {
        askers.push_back(std::make_unique<Asker>(a, askerAddress(i)));
        QVERIFY(askers.back()->ok);
        askers.back()->socket.write("#PEERNAME#asker" + QByteArray::number(i) + "#REQUESTINFO#");
    }
    QTRY_COMPARE_WITH_TIMEOUT(read.size(), kAskers, kPeerWaitMs);
    // The system takes only so much of each; the rest of every block waits in this copy, far
    // more than the budget if each connection held its own.
    qint64 waiting = 0;
    for (const auto &asker : askers)
        waiting += asker->connection->unsentBytes();
    QVERIFY2(waiting > memory.budget(), qPrintable(QString::number(waiting)));
    QVERIFY2(
        memory.total() < blockBytes,
        qPrintable(QStringLiteral("%1 held, a block is %2").arg(memory.total()).arg(blockBytes)));
    QCOMPARE(a.net.online()->count(), kAskers);
    QVERIFY(a.display.exceptions.isEmpty());

    // Every asker that reads gets the whole block, its own head in front.
    Asker &first = *askers.front();
    QByteArray answer;
    first.socket.setReadBufferSize(0);
    QTRY_VERIFY_WITH_TIMEOUT(
        (answer += first.socket.readAll()).endsWith("#FILENAME#" + files.last()), kPeerWaitMs);
    QVERIFY(answer.startsWith("#PEERNAME#kim"));
    QCOMPARE(answer.count("#FILENAME#"), kRows);
}

// Peers that each send a long text they never end stay within their own bound, but not all of
// them within the budget: the connection holding the most goes, with one line each, until the
// rest fit; the copy serves the others on.
void TestConnectionMemory::unfinishedTextsOverTheBudget()
{
    constexpr int kSenders = 5;
    constexpr qint64 kBudget = 4 * 1024 * 1024;
    const QByteArray text = "#FILENAME#" + QByteArray(1536 * 1024, 'u');
    Peer a("kim", "127.0.0.2");
    ConnectionMemory &memory = a.net.controlServer()->memory();
    memory.setBudget(kBudget);
    // The texts are never ended by a pause either.
    connect(a.net.controlServer(), &ControlServer::clientConnected, this,
            [](ControlConnection *c) { c->setQuietGap(60 * 1000); });
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(catchWarning);
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });

    std::vector<std::unique_ptr<Asker>> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.push_back(std::make_unique<Asker>(a, askerAddress(i)));
        QVERIFY(senders.back()->ok);
        senders.back()->socket.write(text);
    }
    // As many as fit stay; the others are cut off, each with one line.
    const int fitting = int(kBudget / text.size());
    const auto closed = [&] {
        return int(std::count_if(senders.begin(), senders.end(), [](const auto &s) {
            return s->socket.state() == QAbstractSocket::UnconnectedState;
        }));
    };
    QTRY_COMPARE_WITH_TIMEOUT(closed(), kSenders - fitting, kPeerWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(memory.total(), fitting * qint64(text.size()), kPeerWaitMs);
    QCOMPARE(a.net.online()->count(), fitting);
    QCOMPARE(g_warnings.size(), kSenders - fitting);
    for (const QString &line : std::as_const(g_warnings))
        QVERIFY2(line.contains("more than the 4194304 they may hold together"), qPrintable(line));

    // Once the others go, what they held no longer counts.
    senders.clear();
    QTRY_COMPARE_WITH_TIMEOUT(memory.total(), qint64(0), kPeerWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(a.net.online()->count(), 0, kPeerWaitMs);
}

QTEST_GUILESS_MAIN(TestConnectionMemory)
#include "tst_connectionmemory.moc"
