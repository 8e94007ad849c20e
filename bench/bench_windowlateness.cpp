// How late a 10 ms timer fires in a real window (offscreen platform) while a peer sends text
// that the window has to show: one long server row, long chat lines, a flood of rows; and at
// start, with a very long row in SERVER.LST. A late timer is a window that does not answer.
//
// Usage: bench_windowlateness [scenario...]   (default: all of them)
// Scenarios: longrow, chat, flood, startlist
#include "bench/benchsupport.h"
#include "app/tfrmmain.h"
#include "session/mornetsession.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kSettleMs = 1000;       // loop time after the data was handled, for paints
constexpr qint64 kGiveUpMs = 600 * 1000; // one scenario never runs longer than this
constexpr qsizetype kLongRowBytes = 15 * 1000 * 1000;
constexpr qsizetype kChatLineBytes = 1000 * 1000;
constexpr int kChatLines = 10;
constexpr int kFloodRows = 1000000;
constexpr qsizetype kStartRowBytes = 50 * 1000 * 1000;

// Text shaped like words, so that laying it out costs what real text costs.
QByteArray words(qsizetype size)
{
    const QByteArray word = "abcdefg ";
    QByteArray text = word.repeated(size / word.size() + 1);
    text.truncate(size);
    return text;
}

void report(QTextStream &out, TimerLateness &lateness, const char *name, qint64 handledMs)
{
    out << name << ": handled after " << handledMs << " ms; timer lateness p50 p99 max (ms) "
        << lateness.stop() << "\n";
    out.flush();
}

// A peer on a thread of its own with a blocking socket, so that its sending never waits for
// the window's event loop: connects, sends its pieces, then closes.
class RawPeer
{
public:
    RawPeer(quint16 port, std::vector<QByteArray> pieces) : m_pieces(std::move(pieces))
    {
        m_thread = std::thread([this, port] { run(port); });
    }
    ~RawPeer() { m_thread.join(); }

    bool done() const { return m_done; }

private:
    void run(quint16 port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
            for (const QByteArray &piece : m_pieces) {
                for (qsizetype sent = 0; sent < piece.size();) {
                    const ssize_t n = ::send(fd, piece.constData() + sent, piece.size() - sent, 0);
                    if (n <= 0)
                        break;
                    sent += n;
                }
                // Each piece its own burst, as separate messages from a real peer would be.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } else {
            std::perror("connect");
        }
        ::close(fd);
        m_done = true;
    }

    std::vector<QByteArray> m_pieces;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

struct Copy
{
    explicit Copy(const QByteArray &serverList = QByteArray())
    {
        if (!serverList.isEmpty()) {
            QFile file(dir.filePath(QStringLiteral("SERVER.LST")));
            if (!file.open(QIODevice::WriteOnly) || file.write(serverList) != serverList.size())
                qFatal("cannot write SERVER.LST");
        }
        options.programPath = dir.filePath(QStringLiteral("mornet"));
        options.controlPort = 0;
        options.filePort = 0;
        options.display = &display;
        options.hostAddress = "127.0.0.1";
    }

    int rowsOf(const char *list) const
    {
        return window->findChild<QListView *>(QString::fromLatin1(list))->model()->rowCount();
    }

    QTemporaryDir dir;
    PrintingDisplay display;
    SessionOptions options;
    std::unique_ptr<MornetSession> session;
    std::unique_ptr<TfrmMain> window;

    void open()
    {
        session = std::make_unique<MornetSession>(options);
        window = std::make_unique<TfrmMain>(*session);
    }
};

void runLoopFor(qint64 ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs the loop until the peer has sent everything and its connection is gone from lstOnline
// (its last text is handled before that), then a little longer for the paints it caused.
qint64 runUntilHandled(const Copy &copy, const RawPeer &peer)
{
    QElapsedTimer t;
    t.start();
    bool seen = false;
    while (t.elapsed() < kGiveUpMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const int online = copy.rowsOf("lstOnline");
        seen = seen || online > 0;
        if (peer.done() && seen && online == 0)
            break;
    }
    const qint64 handled = t.elapsed();
    runLoopFor(kSettleMs);
    return handled;
}

void peerScenario(QTextStream &out, const char *name, std::vector<QByteArray> pieces)
{
    Copy copy;
    copy.open();
    copy.window->show();
    runLoopFor(300);
    TimerLateness probe;
    probe.start();
    const qint64 handled = [&] {
        RawPeer peer(copy.session->controlPort(), std::move(pieces));
        return runUntilHandled(copy, peer);
    }();
    report(out, probe, name, handled);
    out << "  rows: lstServer " << copy.rowsOf("lstServer") << "\n";
}

void longRow(QTextStream &out)
{
    peerScenario(out, "one #SERVER# row of 15 MB",
                 {"#PEERNAME#big#SERVER#" + words(kLongRowBytes)});
}

void chat(QTextStream &out)
{
    std::vector<QByteArray> lines;
    for (int i = 0; i < kChatLines; ++i)
        lines.push_back("#MSG#big : " + words(kChatLineBytes));
    peerScenario(out, "ten chat lines of 1 MB", std::move(lines));
}

void flood(QTextStream &out)
{
    QByteArray block = "#PEERNAME#flood";
    for (int i = 0; i < kFloodRows; ++i)
        block += "#SERVER#10." + QByteArray::number(i >> 16) + '.' +
                 QByteArray::number((i >> 8) & 0xff) + '.' + QByteArray::number(i & 0xff);
    peerScenario(out, "a flood of 1,000,000 #SERVER# rows", {block});
}

void startList(QTextStream &out)
{
    Copy copy("10.0.0.1\r\n" + words(kStartRowBytes) + "\r\n10.0.0.2\r\n");
    TimerLateness probe;
    probe.start();
    runLoopFor(100);
    QElapsedTimer t;
    t.start();
    copy.open();
    copy.window->show();
    QCoreApplication::processEvents();
    const qint64 started = t.elapsed();
    runLoopFor(kSettleMs);
    report(out, probe, "start with a 50 MB row in SERVER.LST", started);
    out << "  rows: lstServer " << copy.rowsOf("lstServer") << "\n";
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::vector<std::pair<QString, std::function<void(QTextStream &)>>> scenarios{
        {QStringLiteral("longrow"), longRow},
        {QStringLiteral("chat"), chat},
        {QStringLiteral("flood"), flood},
        {QStringLiteral("startlist"), startList},
    };
    QStringList chosen = app.arguments().mid(1);
    QTextStream out(stdout);
    for (const auto &[name, run] : scenarios) {
        if (chosen.isEmpty() || chosen.contains(name))
            run(out);
    }
    return 0;
}
