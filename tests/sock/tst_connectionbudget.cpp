// Both listening ports keep one neighbour from taking every descriptor: connections that never
// send their first request are closed after a while, a full port makes room by closing its
// oldest such connection, one address cannot hold more than its share, and a port full of
// connections that were served turns newcomers away instead of dropping them.
#include "net/controlserver.h"
#include "sock/portlistener.h"
#include "transfer/fileserver.h"
#include "common/recorders.h"

#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

constexpr int kWaitMs = 5000;
constexpr int kShortFirstRequestMs = 300;
constexpr int kLongFirstRequestMs = 60000;

enum class Port { Control, File };

// A plain client socket from a chosen loopback address, so that tests can play several hosts.
class Client
{
public:
    Client(const char *from, quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) == 0;
    }
    ~Client() { ::close(m_fd); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool connected() const { return m_connected; }
    void send(const QByteArray &bytes)
    {
        ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    }
    // True once the server has closed its end: an end of stream or a reset, after any answer.
    bool closedByServer()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0)
                continue;
            if (got == 0)
                return true;
            return errno != EAGAIN && errno != EWOULDBLOCK;
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// One server of either kind on a free loopback port.
struct Server
{
    explicit Server(Port kind)
    {
        if (kind == Port::Control) {
            control = std::make_unique<ControlServer>();
            control->listen(0);
            listener = &control->listener();
            port = control->port();
            request = QByteArrayLiteral("#REQUESTINFO#");
        } else {
            file = std::make_unique<FileServer>(&display);
            file->listen(0, QHostAddress::LocalHost);
            listener = &file->listener();
            port = file->port();
            request = QByteArrayLiteral("#REQUESTFILE#absent.bin");
        }
    }

    RecordingDisplay display;
    std::unique_ptr<ControlServer> control;
    std::unique_ptr<FileServer> file;
    PortListener *listener = nullptr;
    quint16 port = 0;
    QByteArray request;
};

void addPorts()
{
    QTest::addColumn<Port>("kind");
    QTest::newRow("control") << Port::Control;
    QTest::newRow("file") << Port::File;
}

} // namespace

class TestConnectionBudget : public QObject
{
    Q_OBJECT

private slots:
    void defaultBudgetFitsTheRaisedLimit();
    void silentConnectionsClose_data() { addPorts(); }
    void silentConnectionsClose();
    void fullPortClosesOldestSilent_data();
    void fullPortClosesOldestSilent();
    void portFullOfServedRefusesNewcomer_data() { addPorts(); }
    void portFullOfServedRefusesNewcomer();
};

void TestConnectionBudget::defaultBudgetFitsTheRaisedLimit()
{
    const PortListener::Budget budget = PortListener::defaultBudget();
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    QCOMPARE(limit.rlim_cur, limit.rlim_max);
    QVERIFY(budget.total >= PortListener::kMinConnectionsPerPort);
    if (limit.rlim_cur > rlim_t(PortListener::kReservedDescriptors))
        QVERIFY(rlim_t(budget.total) * PortListener::kListeningPorts +
                    PortListener::kReservedDescriptors <=
                std::max<rlim_t>(limit.rlim_cur, PortListener::kMinConnectionsPerPort * 2 +
                                                     PortListener::kReservedDescriptors));
    QVERIFY(budget.perAddress <= budget.total);
}

void TestConnectionBudget::silentConnectionsClose()
{
    QFETCH(Port, kind);
    Server server(kind);
    server.listener->setBudget({10, 10, kShortFirstRequestMs});
    Client bare("127.0.0.2", server.port);
    Client half("127.0.0.2", server.port);
    Client served("127.0.0.2", server.port);
    QVERIFY(bare.connected() && half.connected() && served.connected());
    half.send(server.request.left(5));
    served.send(server.request);
    QTRY_COMPARE_WITH_TIMEOUT(server.listener->connectionCount(), 3, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(bare.closedByServer(), kWaitMs);
    if (kind == Port::File) // a control text is whole once the peer falls quiet
        QTRY_VERIFY_WITH_TIMEOUT(half.closedByServer(), kWaitMs);
    QTest::qWait(2 * kShortFirstRequestMs);
    QVERIFY(!served.closedByServer());
}

void TestConnectionBudget::fullPortClosesOldestSilent_data()
{
    QTest::addColumn<Port>("kind");
    QTest::addColumn<bool>("perAddress"); // else the port's total is the cap reached
    QTest::newRow("control, one address") << Port::Control << true;
    QTest::newRow("control, all addresses") << Port::Control << false;
    QTest::newRow("file, one address") << Port::File << true;
    QTest::newRow("file, all addresses") << Port::File << false;
}

void TestConnectionBudget::fullPortClosesOldestSilent()
{
    QFETCH(Port, kind);
    QFETCH(bool, perAddress);
    constexpr int kCap = 3;
    constexpr int kFlood = 6;
    Server server(kind);
    server.listener->setBudget(perAddress ? PortListener::Budget{100, kCap, kLongFirstRequestMs}
                                          : PortListener::Budget{kCap, 100, kLongFirstRequestMs});
    // The neighbour opens more silent connections than the cap, one by one.
    std::vector<std::unique_ptr<Client>> flood;
    for (int i = 0; i < kFlood; ++i) {
        flood.push_back(std::make_unique<Client>("127.0.0.2", server.port));
        QVERIFY(flood.back()->connected());
        QTRY_COMPARE_WITH_TIMEOUT(server.listener->connectionCount(), std::min(i + 1, kCap),
                                  kWaitMs);
    }
    for (int i = 0; i < kFlood - kCap; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(flood[size_t(i)]->closedByServer(), kWaitMs);
    for (int i = kFlood - kCap; i < kFlood; ++i)
        QVERIFY(!flood[size_t(i)]->closedByServer());
    // Another host still gets in and is served.
    Client other("127.0.0.3", server.port);
    QVERIFY(other.connected());
    other.send(server.request);
    const int expected = perAddress ? kCap + 1 : kCap;
    QTRY_COMPARE_WITH_TIMEOUT(server.listener->connectionCount(), expected, kWaitMs);
    QTest::qWait(200);
    QVERIFY(!other.closedByServer());
    if (!perAddress) // the oldest silent one made room
        QVERIFY(flood[size_t(kFlood - kCap)]->closedByServer());
}

void TestConnectionBudget::portFullOfServedRefusesNewcomer()
{
    QFETCH(Port, kind);
    constexpr int kCap = 2;
    Server server(kind);
    server.listener->setBudget({kCap, 100, kShortFirstRequestMs});
    Client first("127.0.0.2", server.port);
    Client second("127.0.0.3", server.port);
    first.send(server.request);
    second.send(server.request);
    QTRY_COMPARE_WITH_TIMEOUT(server.listener->connectionCount(), kCap, kWaitMs);
    // Both have had their first request taken: they outlive the silence limit.
    QTest::qWait(2 * kShortFirstRequestMs);
    QVERIFY(!first.closedByServer());
    QVERIFY(!second.closedByServer());
    Client late("127.0.0.4", server.port);
    QTRY_VERIFY_WITH_TIMEOUT(late.closedByServer(), kWaitMs);
    QVERIFY(!first.closedByServer());
    QVERIFY(!second.closedByServer());
    QCOMPARE(server.listener->connectionCount(), kCap);
}

QTEST_MAIN(TestConnectionBudget)
#include "tst_connectionbudget.moc"
