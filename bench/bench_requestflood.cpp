// Resident memory of a copy while a client asks for its info block again and again and never
// reads the answers, and how long another client then waits for its own answer.
//
// Usage: bench_requestflood [requests [catalogue rows]]   (default: 600 requests, 40,000 rows)
#include "bench/benchsupport.h"
#include "net/controlconnection.h"
#include "net/controlmessage.h"
#include "net/controlserver.h"
#include "net/peernetwork.h"
#include "core/rowlistmodel.h"
#include "share/fileentry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

// Drives a ControlServer with raw blocking sockets from inside its own process. The server runs on
// the main thread's event loop, which runUntil turns, while the same thread sends the greedy
// client's requests. The reading client gets a thread of its own, because its blocking recv on the
// main thread would stop the loop that has to answer it. The clientRead signal paces the requests
// through textsRead, and two atomics bring the second client's result back.
constexpr int kDefaultRequests = 600;
constexpr int kDefaultRows = 40000;
constexpr qint64 kGiveUpMs = 120 * 1000;

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the handshake for a listening socket, so this blocking connect returns
    // even on the thread whose event loop has yet to accept the connection.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    return fd;
}

bool runUntil(const std::function<bool()> &done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > kGiveUpMs)
            return false;
        // This overload returns once no events are pending, or after about 5 ms, so done and the
        // time limit are checked again between short passes.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int requests = args.size() > 1 ? args.at(1).toInt() : kDefaultRequests;
    const int rows = args.size() > 2 ? args.at(2).toInt() : kDefaultRows;
    QTextStream out(stdout);

    PrintingDisplay display;
    PeerNetwork net(display);
    net.setPeerName("copy");
    ControlServer *server = net.controlServer();
    int textsRead = 0;
    QObject::connect(server, &ControlServer::clientRead, &net, [&textsRead] { ++textsRead; });
    // Port 0 lets the system pick a free port; clients must ask server->port() for it afterwards.
    server->listen(0);

    QList<QByteArray> catalogue;
    for (int i = 0; i < rows; ++i)
        catalogue.append(
            fileEntry("10.0.0.1", "Track " + QByteArray::number(i) + " - Artist.mp3", i * 4099LL));
    net.files()->appendMany(catalogue);
    const qsizetype blockBytes =
        infoBlock({"copy", {}, {}, catalogue}, InfoBlockEnd::WithoutRequest).size();
    out << "catalogue " << rows << " rows, info block about " << blockBytes / 1024 << " KiB\n";
    out << "resident before: " << processStatusKb("VmRSS") / 1024 << " MB\n";
    out.flush();

    // The greedy client: every request in a read event of its own, no answer ever read.
    const int greedy = connectTo(server->port());
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < requests; ++i) {
        // Waiting for the count to pass this value before the next send keeps TCP from merging two
        // requests into one read. A plain int is enough, as the signal arrives on this thread.
        const int before = textsRead;
        const QByteArray request(ControlTag::kRequestInfo.data(), ControlTag::kRequestInfo.size());
        if (::send(greedy, request.constData(), request.size(), 0) != request.size())
            break;
        if (!runUntil([&] { return textsRead > before; })) {
            out << "request " << i << " was never handled\n";
            break;
        }
    }
    out << requests << " requests handled in " << t.elapsed()
        << " ms; resident after: " << processStatusKb("VmRSS") / 1024 << " MB\n";
    out.flush();

    // Another client asks meanwhile and reads its answer to the last entry.
    std::atomic<bool> answered{false};
    std::atomic<qint64> receivedBytes{0};
    // Marks the end of the answer, which recv may deliver in pieces of any size. Rows carry their
    // index, so with 40,000 rows only "Track 39999" matches; with no rows the name entry serves
    // instead.
    const QByteArray lastEntry =
        catalogue.isEmpty() ? QByteArray("#PEERNAME#copy") : catalogue.last();
    t.restart();
    std::thread other([&] {
        const int fd = connectTo(server->port());
        const QByteArray block = "#PEERNAME#other#REQUESTINFO#";
        ::send(fd, block.constData(), block.size(), 0);
        QByteArray got;
        char buffer[65536];
        while (!got.endsWith(lastEntry)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            got.append(buffer, n);
        }
        // Stored before answered, so the main thread's wait can end between the two stores; the
        // join below makes both final before they are printed.
        receivedBytes = got.size();
        answered = got.endsWith(lastEntry);
        ::close(fd);
    });
    runUntil([&] { return answered.load() || receivedBytes.load() > 0; });
    other.join();
    out << "another client " << (answered ? "got" : "did NOT get") << " its answer of "
        << receivedBytes.load() / 1024 << " KiB in " << t.elapsed()
        << " ms; resident: " << processStatusKb("VmRSS") / 1024 << " MB\n";
    ::close(greedy);
    return 0;
}
