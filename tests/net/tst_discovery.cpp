// Copies find each other on a LAN made of network namespaces on one bridge (10.203.22.0/24):
// each machine is a thread inside its own namespace, so no datagram of this test leaves on the
// machine's own interfaces.
#include "common/netnslab.h"
#include "common/recorders.h"
#include "core/rowlistmodel.h"
#include "net/controlmessage.h"
#include "net/discovery.h"
#include "net/lanpeers.h"
#include "net/peernetwork.h"

#include <QRandomGenerator>
#include <QTest>
#include <QUdpSocket>

namespace {

const QString kSubnet = QStringLiteral("10.203.22");

// What one machine runs, all of it on its thread.
struct Machine
{
    std::unique_ptr<NamespaceThread> thread;
    RecordingDisplay *display = nullptr;
    PeerNetwork *network = nullptr;
    Discovery *discovery = nullptr;
    LanPeers *lan = nullptr;
    QSet<quint64> *heard = nullptr; // instances heard
    quint64 heardCount = 0;

    ~Machine()
    {
        if (thread)
            thread->call([this] {
                delete lan;
                delete discovery;
                delete network;
                delete display;
                delete heard;
            });
    }

    template <typename T>
    T read(const std::function<T()> &f)
    {
        T value{};
        thread->call([&] { value = f(); });
        return value;
    }
};

} // namespace

class TestDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void copiesFindEachOtherAndNotThemselves();
    void newcomerHearsRunningCopyByItsQuery();
    void floodFromOneAddressIsBounded();
    void silentCopyIsGoneThenBack();
    void byeMakesCopyGoneAtOnce();

private:
    // Starts machine i: its network lists and its discovery on the test's port.
    bool startMachine(int i, int announceMs = 30000);
    Machine &machine(int i) { return *m_machines[size_t(i)]; }

    std::unique_ptr<NamespaceLab> m_lab;
    std::vector<std::unique_ptr<Machine>> m_machines;
    quint16 m_port = 0;
};

void TestDiscovery::init()
{
    if (!NamespaceLab::canMake())
        QSKIP("network namespaces need root and iproute2");
    m_lab = std::make_unique<NamespaceLab>(QStringLiteral("mn22d"), kSubnet, 4);
    QVERIFY(m_lab->ok());
    m_port = quint16(20000 + QRandomGenerator::global()->bounded(40000));
}

void TestDiscovery::cleanup()
{
    m_machines.clear();
    m_lab.reset();
}

bool TestDiscovery::startMachine(int i, int announceMs)
{
    if (int(m_machines.size()) <= i)
        m_machines.resize(size_t(i + 1));
    auto m = std::make_unique<Machine>();
    m->thread = std::make_unique<NamespaceThread>(m_lab->ns(i));
    if (!m->thread->enter())
        return false;
    bool started = false;
    Machine *raw = m.get();
    const quint16 port = m_port;
    m->thread->call([raw, port, announceMs, i, &started] {
        raw->display = new RecordingDisplay;
        raw->network = new PeerNetwork(*raw->display);
        raw->network->setPeerName("copy" + QByteArray::number(i));
        raw->heard = new QSet<quint64>;
        raw->discovery = new Discovery(port);
        Discovery::Self self;
        self.controlPort = quint16(9000 + i);
        self.filePort = quint16(9100 + i);
        self.name = "copy" + QByteArray::number(i);
        raw->discovery->setSelf(self);
        raw->discovery->setAnnounceInterval(announceMs, 0);
        QObject::connect(raw->discovery, &Discovery::heard,
                         [raw](const QHostAddress &, const DiscoveryDatagram &d) {
                             raw->heard->insert(d.instance);
                             ++raw->heardCount;
                         });
        raw->lan = new LanPeers(*raw->network, *raw->discovery);
        started = raw->discovery->start();
    });
    m_machines[size_t(i)] = std::move(m);
    return started;
}

void TestDiscovery::copiesFindEachOtherAndNotThemselves()
{
    for (int i = 0; i < 3; ++i)
        QVERIFY(startMachine(i));
    QList<quint64> instances;
    for (int i = 0; i < 3; ++i)
        instances.append(
            machine(i).read<quint64>([&] { return machine(i).discovery->instance(); }));
    for (int i = 0; i < 3; ++i) {
        QSet<quint64> others;
        for (int j = 0; j < 3; ++j) {
            if (j != i)
                others.insert(instances[j]);
        }
        QTRY_COMPARE_WITH_TIMEOUT(machine(i).read<QSet<quint64>>([&] { return *machine(i).heard; }),
                                  others, 5000);
        // Each copy heard is listed as a server under its address, and is in the table once.
        QTRY_COMPARE_WITH_TIMEOUT(machine(i).read<int>([&] { return machine(i).lan->count(); }), 2,
                                  5000);
        const QList<QByteArray> servers = machine(i).read<QList<QByteArray>>(
            [&] { return machine(i).network->servers()->rows(); });
        for (int j = 0; j < 3; ++j)
            QCOMPARE(servers.contains(m_lab->address(j).toLatin1()), j != i);
    }
}

// A copy already running announces only every 30 s here: the newcomer can only hear it so soon
// through its answer to the newcomer's query.
void TestDiscovery::newcomerHearsRunningCopyByItsQuery()
{
    QVERIFY(startMachine(0, 600000));
    QTest::qWait(300);
    QVERIFY(startMachine(1, 600000));
    const quint64 first =
        machine(0).read<quint64>([&] { return machine(0).discovery->instance(); });
    QTRY_VERIFY_WITH_TIMEOUT(
        machine(1).read<bool>([&] { return machine(1).heard->contains(first); }), 3000);
}

void TestDiscovery::floodFromOneAddressIsBounded()
{
    QVERIFY(startMachine(0, 600000));
    // Machine 3 sends 2,000 announces of 2,000 made-up copies as fast as it can.
    NamespaceThread flooder(m_lab->ns(3));
    QVERIFY(flooder.enter());
    const quint16 port = m_port;
    const QHostAddress target(m_lab->address(0));
    QElapsedTimer clock;
    clock.start();
    flooder.call([&] {
        QUdpSocket socket;
        for (quint64 n = 1; n <= 2000; ++n) {
            DiscoveryDatagram d;
            d.instance = n;
            d.controlPort = quint16(1000 + n);
            d.filePort = 1;
            d.name = "fake";
            socket.writeDatagram(discoveryDatagramBytes(d), target, port);
            if (n % 100 == 0)
                QThread::msleep(5);
        }
    });
    QTest::qWait(500);
    const qint64 elapsedMs = clock.elapsed();
    const quint64 heard = machine(0).read<quint64>([&] { return machine(0).heardCount; });
    const quint64 dropped =
        machine(0).read<quint64>([&] { return machine(0).discovery->droppedByRate(); });
    QVERIFY2(heard <= quint64(Discovery::kBurst + Discovery::kPerSecond * elapsedMs / 1000.0) + 1,
             qPrintable(QStringLiteral("heard %1 in %2 ms").arg(heard).arg(elapsedMs)));
    QVERIFY(heard >= 10);
    QVERIFY(dropped > 0);
    // However many it hears, one address holds few rows of the table.
    QCOMPARE(machine(0).read<int>([&] { return machine(0).lan->count(); }),
             LanPeers::kMaxPerAddress);
    flooder.quit();
    flooder.wait();
}

void TestDiscovery::silentCopyIsGoneThenBack()
{
    QVERIFY(startMachine(0, 300));
    QVERIFY(startMachine(1, 300));
    machine(0).thread->call([&] { machine(0).lan->setTimings(1500, 700, 100); });
    const QHostAddress second(m_lab->address(1));
    const auto present = [&] {
        return machine(0).read<bool>([&] {
            const LanPeers::Copy *copy = machine(0).lan->find(second, 9001);
            return copy && !copy->gone;
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(present(), 3000);
    // The cable is pulled: no bye, only silence.
    QVERIFY(m_lab->plug(1, false));
    QTRY_VERIFY_WITH_TIMEOUT(!present(), 5000);
    QCOMPARE(machine(0).read<int>([&] { return machine(0).lan->presentCount(); }), 0);
    // Back on the LAN, it is heard again with its next announce.
    QVERIFY(m_lab->plug(1, true));
    QTRY_VERIFY_WITH_TIMEOUT(present(), 5000);
}

void TestDiscovery::byeMakesCopyGoneAtOnce()
{
    QVERIFY(startMachine(0, 600000));
    QVERIFY(startMachine(1, 600000));
    const QHostAddress second(m_lab->address(1));
    QTRY_COMPARE_WITH_TIMEOUT(machine(0).read<int>([&] { return machine(0).lan->presentCount(); }),
                              1, 3000);
    machine(1).thread->call([&] { machine(1).discovery->stop(); });
    // Far inside the time silence would take (50 s).
    QTRY_COMPARE_WITH_TIMEOUT(machine(0).read<int>([&] { return machine(0).lan->presentCount(); }),
                              0, 2000);
}

QTEST_MAIN(TestDiscovery)
#include "tst_discovery.moc"
