// One neighbour against one copy, on loopback (no discovery involved): what the copy still
// answers and how much memory it holds while that neighbour
// - idle: holds 760 idle connections over both ports (half of them with half a request),
//   opening a new one every 5 s for every one closed, under the usual desktop limit of 1,024
//   descriptors; meanwhile another address probes both ports and downloads a 200 MiB file;
// - askers: opens 20 connections that each ask for the info block of a 500,000-row catalogue
//   and never read; then another client asks the file port and the control port;
// - texts: opens 40 connections that each send 15 MB of a text they never end, then resets
//   them all.
//
// - requests: sends 3,000 chunk requests whose offsets are 30 KB of text that does not convert.
//
// Usage: bench_neighbourattack [idle|askers|texts|requests|all]   (default: all)
#include "bench/benchsupport.h"
#include "core/rowlistmodel.h"
#include "net/controlserver.h"
#include "net/peernetwork.h"
#include "share/fileentry.h"
#include "transfer/downloader.h"
#include "transfer/fileprotocol.h"
#include "transfer/fileserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Each scenario builds its servers inside this process, puts load on them through plain sockets
// from one loopback address, and prints timings and resident memory. The servers, the probes and
// the downloader get their turn when runUntil or runFor turns the Qt event loop, so a scenario has
// to go through one of these whenever it waits for the copy. The idle load alone runs in a forked
// child, started and stopped through pipes; the other loads are sent from the same thread in small
// non-blocking steps or short sends. main picks the scenarios and runs them one after another, so
// process-wide figures carry over from one to the next.
constexpr char kNeighbour[] = "127.0.0.5";
// The probes bind to this address, so the servers see them as a different peer from the one making
// the load.
constexpr char kOther[] = "127.0.0.9";
constexpr int kIdleConnections = 760;
constexpr rlim_t kDesktopDescriptors = 1024;
constexpr qint64 kBigFileBytes = 200LL * 1024 * 1024;
constexpr qint64 kProbeGiveUpMs = 60 * 1000;
constexpr int kHoldMs = 20 * 1000;
constexpr qint64 kReopenMs = 5000;
constexpr int kAskers = 20;
constexpr int kAskerRows = 500000;
constexpr int kTextSenders = 40;
constexpr qint64 kTextBytes = 15LL * 1000 * 1000;

QTextStream out(stdout);

// The status value is in KB and the division drops the remainder: 2,047 KB shows as 1 MB.
qint64 residentMb()
{
    return processStatusKb("VmRSS") / 1024;
}

// Tests done before each turn of the event loop and returns false only if it still says no after
// giveUpMs. The loop does not sleep when there is nothing to process, so done is called very
// often; callers use that to do a bit of sending in it. One slow event handler can carry the wait
// past its limit, since the clock is read between turns.
bool runUntil(const std::function<bool()> &done, qint64 giveUpMs = kProbeGiveUpMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > giveUpMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The condition is never met, so this turns the event loop for the full time and drops the result.
void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

// Opens a TCP connection to the given loopback port from the address in from, and returns the
// descriptor or -1. A non-blocking one may be returned while still connecting, because EINPROGRESS
// counts as success. A blocking one works even though the server lives on this thread: the kernel
// completes the handshake from the listen queue before the server accepts.
int rawConnect(const char *from, quint16 port, bool blocking)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    // Zeroed, so the local port stays 0 and the kernel picks a free one for each connection.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int done = ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    if (done != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Milliseconds from connecting to the first byte of the answer to request, or -1 (none within
// the give-up time).
qint64 probe(quint16 port, const QByteArray &request)
{
    // Client and server share this thread's event loop, so the figure includes any time the loop
    // is kept busy by other connections. That delay is what the probe is there to show.
    QTcpSocket socket;
    socket.bind(QHostAddress(QString::fromLatin1(kOther)));
    QElapsedTimer t;
    t.start();
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The condition below runs on every turn, and this flag keeps the request from being written
    // more than once. A connection that fails never has bytes to read, so it too ends as -1 after
    // the give-up time.
    bool sent = false;
    const bool answered = runUntil([&] {
        if (!sent && socket.state() == QAbstractSocket::ConnectedState) {
            socket.write(request);
            sent = true;
        }
        return socket.bytesAvailable() > 0;
    });
    return answered ? t.elapsed() : -1;
}

QString probeText(qint64 ms)
{
    return ms < 0 ? QStringLiteral("no answer in %1 s").arg(kProbeGiveUpMs / 1000)
                  : QStringLiteral("%1 ms").arg(ms);
}

// The neighbour in a process of its own: keeps count connections open on the two ports, half
// of them with half a request, and opens a new one for every one the copy closes, until its
// parent closes the pipe. Writes the connections it made in all on the pipe back.
void holdIdle(quint16 controlPort, quint16 filePort, int stop, int report)
{
    // One slot for each connection, with -1 for a slot that has none. A slot keeps its port and
    // its kind when it is reopened, as both follow from its index.
    std::vector<int> fds(kIdleConnections, -1);
    long made = 0;
    long closedByCopy = 0;
    const auto open = [&](size_t i) {
        // The index modulo 4 gives the kind: 0 is control with half a request, 1 is file with half
        // a request, 2 is control and silent, 3 is file and silent. With 760 slots that makes 190
        // of each, 380 on each port.
        const quint16 port = i % 2 == 0 ? controlPort : filePort;
        fds[i] = rawConnect(kNeighbour, port, false);
        if (fds[i] >= 0) {
            ++made;
            if (i % 4 < 2) {
                const char *half = port == controlPort ? "#PEERNAME#idl" : "#REQUESTFI";
                (void)::send(fds[i], half, std::strlen(half), MSG_NOSIGNAL);
            }
        }
    };
    for (size_t i = 0; i < fds.size(); ++i)
        open(i);
    // One entry more than the connections: the last one watches the stop pipe.
    std::vector<pollfd> polls(fds.size() + 1);
    QElapsedTimer reopen;
    reopen.start();
    for (;;) {
        // Filled anew on each pass because slots change. poll ignores negative descriptors and
        // clears their revents, so empty slots need no special case.
        for (size_t i = 0; i < fds.size(); ++i)
            polls[i] = {fds[i], POLLIN, 0};
        polls.back() = {stop, POLLIN, 0};
        ::poll(polls.data(), polls.size(), 200);
        // Nothing is ever written to this pipe. The parent closing its end shows up as a hang-up,
        // which poll reports without being asked, so any event here means stop.
        if (polls.back().revents != 0)
            break;
        for (size_t i = 0; i < fds.size(); ++i) {
            // Reading one byte tells an answer from an end: a positive result means data and the
            // connection is kept, 0 or an error means it is gone and its slot is freed.
            char byte;
            if (fds[i] >= 0 && (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) &&
                ::recv(fds[i], &byte, 1, MSG_DONTWAIT) <= 0) {
                ::close(fds[i]);
                fds[i] = -1;
                ++closedByCopy;
            }
        }
        // Closed ones are made again every few seconds: the neighbour keeps its count up
        // without flooding the port with new connections.
        if (reopen.elapsed() >= kReopenMs) {
            reopen.restart();
            for (size_t i = 0; i < fds.size(); ++i) {
                if (fds[i] < 0)
                    open(i);
            }
        }
    }
    // Two longs in this order, read back as such by the parent. The child then leaves through
    // _exit, so it never returns into idleConnections to run the parent's part a second time.
    const long figures[2] = {made, closedByCopy};
    (void)::write(report, figures, sizeof figures);
    ::_exit(0);
}

void idleConnections(const QString &folder)
{
    out << "== 760 idle connections from one neighbour, descriptor limit " << kDesktopDescriptors
        << "\n";
    out.flush();
    const QString share = folder + "/share";
    const QString down = folder + "/down";
    QDir().mkpath(share);
    QDir().mkpath(down);
    {
        QFile big(share + "/big.bin");
        if (!big.open(QIODevice::WriteOnly) || !big.resize(kBigFileBytes)) {
            out << "cannot make the 200 MiB file\n";
            return;
        }
    }
    PrintingDisplay display;
    // Listening on port 0 leaves the choice of port to the system, which is why both ports are
    // read back before the fork.
    PeerNetwork net(display);
    net.setPeerName("copy");
    net.controlServer()->listen(0);
    FileServer files(&display);
    files.setFolders(share, down);
    files.listen(0);
    const quint16 controlPort = net.controlServer()->port();
    const quint16 filePort = files.port();

    int stopPipe[2];
    int reportPipe[2];
    if (::pipe(stopPipe) != 0 || ::pipe(reportPipe) != 0)
        return;
    // A process of its own has its own descriptor limit. With both ends of 760 connections in one
    // process, 1,520 descriptors would be needed under a limit of 1,024.
    const pid_t neighbour = ::fork();
    // Each side closes the pipe ends it does not use. The child must drop its copy of the stop
    // pipe's write end, or the parent's close would never reach it as a hang-up.
    if (neighbour == 0) {
        ::close(stopPipe[1]);
        ::close(reportPipe[0]);
        holdIdle(controlPort, filePort, stopPipe[0], reportPipe[1]);
    }
    ::close(stopPipe[0]);
    ::close(reportPipe[1]);
    // Turns the loop so that the copy can take in the connections the child is making.
    runFor(2000);
    out << "while held: control port probe "
        << probeText(probe(controlPort, "#PEERNAME#probe#REQUESTINFO#")) << ", file port probe "
        << probeText(probe(filePort, FileProtocol::requestFile("big.bin"))) << "\n";
    out.flush();

    Downloader downloader(&display);
    downloader.setDownloadFolder(down);
    downloader.setReqFileName("big.bin");
    // Set by the signal while runUntil turns the loop. If the download has not ended within 120 s,
    // completed is still false and the line says FAILED.
    bool ended = false;
    bool completed = false;
    QObject::connect(&downloader, &Downloader::downloadEnded, [&](bool ok) {
        ended = true;
        completed = ok;
    });
    QElapsedTimer t;
    t.start();
    downloader.start(QStringLiteral("127.0.0.1"), filePort);
    runUntil([&] { return ended; }, 120 * 1000);
    out << "while held: 200 MiB download " << (completed ? "completed" : "FAILED") << " in "
        << t.elapsed() << " ms\n";
    // Held on past the time a silent connection is given.
    runFor(kHoldMs);
    out << "after " << kHoldMs / 1000 << " s more: control port probe "
        << probeText(probe(controlPort, "#PEERNAME#probe#REQUESTINFO#")) << ", file port probe "
        << probeText(probe(filePort, FileProtocol::requestFile("big.bin"))) << "\n";
    ::close(stopPipe[1]);
    // Stay zero if the child ends without reporting: its closed pipe also ends the wait below, and
    // the read then brings nothing.
    long figures[2] = {0, 0};
    runUntil([&] {
        // Polled with no timeout, so the copy keeps serving while the child finishes.
        pollfd p{reportPipe[0], POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    });
    (void)::read(reportPipe[0], figures, sizeof figures);
    ::waitpid(neighbour, nullptr, 0);
    out << "the neighbour made " << figures[0] << " connections; the copy closed " << figures[1]
        << "\n";
    out.flush();
}

void nonReadingAskers()
{
    out << "== " << kAskers << " connections ask for a " << kAskerRows
        << "-row catalogue and never read\n";
    PrintingDisplay display;
    PeerNetwork net(display);
    net.setPeerName("copy");
    net.controlServer()->listen(0);
    QTemporaryDir share;
    FileServer files(&display);
    files.setFolders(share.path(), QString());
    files.listen(0);
    {
        QFile small(share.filePath("small.bin"));
        (void)small.open(QIODevice::WriteOnly);
        small.write("x");
    }
    int read = 0;
    QObject::connect(net.controlServer(), &ControlServer::clientRead, [&read] { ++read; });
    QList<QByteArray> catalogue;
    catalogue.reserve(kAskerRows);
    for (int i = 0; i < kAskerRows; ++i)
        catalogue.append(
            fileEntry("10.0.0.1", "Track " + QByteArray::number(i) + " - Artist.mp3", i * 4099LL));
    net.files()->appendMany(catalogue);
    // Lets go of the local list before the baseline is taken, so that it does not count towards
    // it.
    catalogue.clear();
    runFor(500);
    out << "resident before: " << residentMb() << " MB\n";
    std::vector<int> askers;
    for (int i = 0; i < kAskers; ++i) {
        const int fd = rawConnect(kNeighbour, net.controlServer()->port(), true);
        // With a small receive buffer the kernel takes in little of the answer on this side, and
        // the rest has to wait with the sender.
        const int tiny = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny);
        const QByteArray request = "#PEERNAME#asker" + QByteArray::number(i) + "#REQUESTINFO#";
        (void)::send(fd, request.constData(), request.size(), MSG_NOSIGNAL);
        askers.push_back(fd);
    }
    // Waits for as many clientRead signals as there are askers; the 2 s after it give the answers
    // time to pile up before memory is read.
    runUntil([&] { return read >= kAskers; });
    runFor(2000);
    // VmHWM is the peak since the process started, so in a run of all scenarios it can come from
    // an earlier one.
    out << "resident with " << kAskers << " askers: " << residentMb() << " MB (peak "
        << processStatusKb("VmHWM") / 1024 << " MB), held by connections "
        << net.controlServer()->memory().total() / 1024 << " KiB\n";
    out << "file port answers in "
        << probeText(probe(files.port(), FileProtocol::requestFile("small.bin")))
        << ", control port in "
        << probeText(probe(net.controlServer()->port(), "#PEERNAME#probe#REQUESTINFO#")) << "\n";
    for (const int fd : askers)
        ::close(fd);
    // The copy can only notice the closed connections and release what it held for them while the
    // loop turns.
    runFor(2000);
    out << "resident after they went: " << residentMb() << " MB\n";
    out.flush();
}

void unfinishedTexts()
{
    out << "== " << kTextSenders << " connections each send " << kTextBytes / 1000000
        << " MB of a text they never end, then reset\n";
    PrintingDisplay display;
    PeerNetwork net(display);
    net.setPeerName("copy");
    net.controlServer()->listen(0);
    runFor(200);
    out << "resident before: " << residentMb() << " MB\n";
    out.flush();
    // A 10-byte head followed by 65,536 bytes of text. Only the first send of a connection
    // includes the head; later ones start at offset 10, so the text simply goes on.
    const QByteArray piece = "#FILENAME#" + QByteArray(64 * 1024, 'u');
    std::vector<int> senders;
    std::vector<qint64> sent(kTextSenders, 0);
    for (int i = 0; i < kTextSenders; ++i)
        senders.push_back(rawConnect(kNeighbour, net.controlServer()->port(), false));
    QElapsedTimer t;
    t.start();
    // Sent a piece at a time, so that the quiet gap never ends a text.
    runUntil(
        [&] {
            // One send for each connection in a pass, then back to the event loop, where the copy
            // reads. Looping here until a socket accepted more would stall, since reader and
            // writer share the thread. The pass reports true once every connection has sent its
            // share or been cut off.
            bool all = true;
            for (int i = 0; i < kTextSenders; ++i) {
                if (sent[i] >= kTextBytes || senders[i] < 0)
                    continue;
                all = false;
                // The text is one repeated letter, so after a partial send the next can start at
                // offset 10 again without keeping a position. Sends are not trimmed to the total,
                // so a connection may go over 15 MB by less than one piece.
                const ssize_t n = ::send(senders[i], piece.constData() + (sent[i] == 0 ? 0 : 10),
                                         size_t(piece.size() - (sent[i] == 0 ? 0 : 10)),
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                // EAGAIN only means the socket's buffer is full, and the send is tried again on
                // the next pass. Other errors mean the connection is lost; -1 marks it as cut off
                // for the count below.
                if (n > 0)
                    sent[i] += n;
                else if (n < 0 && errno != EAGAIN) {
                    ::close(senders[i]);
                    senders[i] = -1;
                }
            }
            return all;
        },
        120 * 1000);
    runFor(1000);
    int cut = 0;
    for (const int fd : senders)
        cut += fd < 0 ? 1 : 0;
    // The elapsed time includes the 1 s of settling after the last send.
    out << "resident while held: " << residentMb() << " MB (peak "
        << processStatusKb("VmHWM") / 1024 << " MB), held by connections "
        << net.controlServer()->memory().total() / 1024 / 1024 << " MiB, " << cut << " of "
        << kTextSenders << " cut off, in " << t.elapsed() << " ms\n";
    for (const int fd : senders) {
        if (fd < 0)
            continue;
        // Lingering switched on with zero seconds makes close send a reset at once instead of the
        // normal end of a connection.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
    runFor(3000);
    out << "resident 3 s after the resets: " << residentMb() << " MB\n";
    out.flush();
}

void badRequests()
{
    out << "== 3,000 bad chunk requests with 30 KB offsets from one neighbour (what goes to "
           "standard error: run with 2> a file and count its bytes)\n";
    out.flush();
    PrintingDisplay display;
    QTemporaryDir share;
    FileServer files(&display);
    files.setFolders(share.path(), QString());
    files.listen(0);
    // The offset field starts with 1x, followed by 30,000 digits, so it is 30,002 characters long
    // and not a decimal number. The closing # completes the field.
    const QByteArray bad = "#FILEDOWNLOADED#" + QFile::encodeName(share.path()) + "\\a.bin#1x" +
                           QByteArray(30000, '7') + '#';
    constexpr int kConnections = 10;
    constexpr int kEach = 300;
    std::vector<int> fds;
    std::vector<qint64> sent(kConnections, 0);
    // A whole number of requests for each connection. No send runs past the end of a request, so
    // sent stops exactly at this total.
    const qint64 total = qint64(kEach) * bad.size();
    for (int i = 0; i < kConnections; ++i)
        fds.push_back(rawConnect(kNeighbour, files.port(), false));
    QElapsedTimer t;
    t.start();
    runUntil(
        [&] {
            bool all = true;
            for (int i = 0; i < kConnections; ++i) {
                if (sent[i] >= total)
                    continue;
                all = false;
                // Position within the current request, so that a partial send resumes where it
                // stopped. If the second request was cut after 1,000 bytes, sent is one request
                // size plus 1,000, and the next send starts at byte 1,000. Restarting at 0 would
                // break up the request.
                const qint64 at = sent[i] % bad.size();
                const ssize_t n = ::send(fds[i], bad.constData() + at, size_t(bad.size() - at),
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    sent[i] += n;
            }
            return all;
        },
        120 * 1000);
    runFor(2000);
    files.reportLimiter().flush();
    out << "sent " << kConnections * kEach << " requests in " << t.elapsed() << " ms\n";
    for (const int fd : fds)
        ::close(fd);
    runFor(500);
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    ::signal(SIGPIPE, SIG_IGN);
    // A word that names no scenario matches none of the tests below, so nothing runs and the exit
    // code is still 0.
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("all");
    // An ordinary process cannot raise its hard limit again, so in a run of all scenarios the
    // later ones work under 1,024 descriptors too. The forked neighbour inherits the limit as
    // well.
    if (mode == "idle" || mode == "all") {
        // The usual desktop limit, soft and hard, before anything opens: the copy raises its
        // soft limit to the hard one at start.
        const rlimit desktop{kDesktopDescriptors, kDesktopDescriptors};
        ::setrlimit(RLIMIT_NOFILE, &desktop);
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir folder(QDir::tempPath() + "/mornet-bench-XXXXXX");
    if (mode == "idle" || mode == "all")
        idleConnections(folder.path());
    if (mode == "askers" || mode == "all")
        nonReadingAskers();
    if (mode == "texts" || mode == "all")
        unfinishedTexts();
    if (mode == "requests" || mode == "all")
        badRequests();
    return 0;
}
