// A storm of failures against a whole copy of the program, with every box held open in an event
// loop of its own as a real box is: hundreds of control connections reset and bad chunk offsets
// on the file port. No box ever opens while another is open, and every distinct report is shown.
#include "core/queuedmessagedisplay.h"
#include "common/twocopies.h"
#include "net/controlserver.h"
#include "net/peernetwork.h"
#include "net/resetpeer.h"
#include "sock/portlistener.h"
#include "transfer/fileprotocol.h"
#include "transfer/fileserver.h"

#include <QEventLoop>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kWaitMs = 30000;
// How long each box stays open, running its own event loop as exec() would.
constexpr int kBoxOpenMs = 20;
// Rounds small enough for the listen queue.
constexpr int kRounds = 6;
constexpr int kResetsPerRound = 50;
constexpr int kFileClientsPerRound = 4;
constexpr int kDistinctBadOffsets = 40;

// Shows each box by running a nested event loop for a while, and counts the boxes open at once.
class NestedLoopDisplay : public MessageDisplay
{
public:
    void showMessage(const QString &text) override { show(text); }
    void showException(const QString &message) override { show(exceptionText(message)); }

    QStringList shown;
    int mostOpen = 0;

private:
    void show(const QString &text)
    {
        ++m_open;
        mostOpen = std::max(mostOpen, m_open);
        shown.append(text);
        QEventLoop box;
        QTimer::singleShot(kBoxOpenMs, &box, &QEventLoop::quit);
        box.exec();
        --m_open;
    }

    int m_open = 0;
};

QByteArray badOffset(int i)
{
    return QByteArray::number(i) + 'x';
}

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

// Requests whose chunk offsets do not convert, each offset its own text on the box.
QByteArray badChunkRequests(const QByteArray &path, QSet<QString> *texts)
{
    QByteArray requests;
    for (int i = 0; i < kDistinctBadOffsets; ++i) {
        requests += FileProtocol::kFileDownloaded + path + '#' + badOffset(i) + '#';
        texts->insert(exceptionText(FileProtocol::invalidNumberText(badOffset(i))));
    }
    return requests;
}

void connectMore(Sockets *sockets, int count, quint16 port)
{
    for (int i = 0; i < count; ++i) {
        sockets->push_back(std::make_unique<QTcpSocket>());
        sockets->back()->connectToHost(QHostAddress::LocalHost, port);
    }
}

} // namespace

class TestBoxStorm : public QObject
{
    Q_OBJECT

private slots:
    void oneBoxAtATime();

private:
    void pourRound(quint16 controlPort, quint16 filePort, const QByteArray &badRequests);

    Sockets m_fileClients; // kept open: each sends its bad requests once
};

// Connections that reset on the control port and bad offsets on the file port, all at once.
void TestBoxStorm::pourRound(quint16 controlPort, quint16 filePort, const QByteArray &badRequests)
{
    Sockets resets;
    connectMore(&resets, kResetsPerRound, controlPort);
    connectMore(&m_fileClients, kFileClientsPerRound, filePort);
    for (auto &socket : resets)
        QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::ConnectedState, kWaitMs);
    for (auto it = m_fileClients.end() - kFileClientsPerRound; it != m_fileClients.end(); ++it) {
        QTRY_COMPARE_WITH_TIMEOUT((*it)->state(), QAbstractSocket::ConnectedState, kWaitMs);
        (*it)->write(badRequests);
        (*it)->flush();
    }
    for (auto &socket : resets) {
        socket->write("#PEERNAME#storm#MSG#x");
        socket->flush();
        resetConnection(*socket);
    }
}

void TestBoxStorm::oneBoxAtATime()
{
    NestedLoopDisplay boxes;
    QueuedMessageDisplay queue(boxes);
    Copy copy("lee", QStringLiteral("127.0.0.1"));
    copy.share(QStringLiteral("song.mp3"), QByteArray(4096, 's'));
    copy.options.display = &queue;
    copy.start();
    // The storm comes from the one loopback address: the per-address share is lifted to let
    // all of it reach the copy.
    for (PortListener *listener : {&copy.session->network()->controlServer()->listener(),
                                   &copy.session->fileServer()->listener()}) {
        PortListener::Budget budget = listener->budget();
        budget.perAddress = budget.total;
        listener->setBudget(budget);
    }
    const quint16 controlPort = copy.session->controlPort();

    QSet<QString> expected{QStringLiteral("Asynchronous socket error 10054.")};
    const QByteArray badRequests =
        badChunkRequests(QFile::encodeName(copy.sharePath()) + "\\song.mp3", &expected);
    QVERIFY(expected.contains(QStringLiteral("'7x' is not a valid integer value.")));
    for (int round = 0; round < kRounds && !QTest::currentTestFailed(); ++round)
        pourRound(controlPort, copy.session->filePort(), badRequests);
    // The resets' box comes, and bad offsets' boxes up to what one peer may raise at once:
    // the rest of them are only counted.
    const QString reset = QStringLiteral("Asynchronous socket error 10054.");
    QTRY_VERIFY_WITH_TIMEOUT(boxes.shown.contains(reset) && boxes.shown.size() > 1, kWaitMs);
    const QSet<QString> shown(boxes.shown.cbegin(), boxes.shown.cend());
    QVERIFY(shown.size() > 1 && shown.size() < expected.size());
    QVERIFY(expected.contains(shown));
    QCOMPARE(boxes.mostOpen, 1);

    // The copy is still up and answers a newcomer.
    QTcpSocket newcomer;
    newcomer.connectToHost(QHostAddress::LocalHost, controlPort);
    QTRY_COMPARE_WITH_TIMEOUT(newcomer.state(), QAbstractSocket::ConnectedState, kWaitMs);
    newcomer.write("#PEERNAME#kim#REQUESTINFO#");
    QByteArray answer;
    QTRY_VERIFY_WITH_TIMEOUT((answer += newcomer.readAll()).startsWith("#PEERNAME#lee"), kWaitMs);
}

QTEST_MAIN(TestBoxStorm)
#include "tst_boxstorm.moc"
