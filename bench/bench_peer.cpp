// One complete copy of the program (its session and its window, on the offscreen platform unless
// another is chosen) driven by lines on standard input, for bench/run. Everything goes through
// the window's own controls and the session's parts, as a user's clicks would.
//
// Usage: bench_peer --dir D --name N [--host A] [--control P] [--file P]
//                   [--dial-control P] [--dial-file P] [--discovery on|off]
//                   [--discovery-port P]
// Discovery is off unless --discovery on asks for it: run such a copy only inside a network
// namespace of its own.
// D holds the program's settings beside D/mornet, the shared folder D/share and the download
// folder D/down. Prints "ready <control port> <file port>" once started, then one answer line
// per command:
//   connect A ROWS     Connect to A; "connected <ms> <rows>" once the catalogue holds ROWS rows
//   fill ROWS EVERY    adds ROWS catalogue rows, every EVERY-th with "needle" in its name
//   count              "count <catalogue rows>"
//   down A NAME        Down on A's row NAME; "down ok|fail <ms> <bytes> <lateness p50 p99 max>"
//   downall A TEXT     Down on every row of A found by TEXT; "downall <ok> <failed> <ms>"
//   clients N A NAME   N more downloaders fetch NAME from A at once;
//                      "clients <ok> <ms> <finishing ms...>"
//   search TEXT        "search <rows> <ms to search> <ms to show>"
//   rssreset, rss      resets the peak; "rss <peak KB> <now KB>"
//   lan                "lan <copies present> <up to date> <catalogue rows> <bytes fetched>
//                      <fetches failed> <fell back to the info block>"
//                      (with --discovery on; "lan off" otherwise)
//   addfile NAME SIZE  a new shared file joins the own list and is announced; "addfile <entry>"
//   quit               (standard input closing ends the copy too)
#include "bench/benchsupport.h"
#include "bench/peeroptions.h"
#include "app/tfrmmain.h"
#include "core/mornerror.h"
#include "core/rowlistmodel.h"
#include "net/lanpeers.h"
#include "net/peernetwork.h"
#include "session/mornetsession.h"
#include "share/fileentry.h"
#include "sock/portlistener.h"
#include "transfer/downloader.h"
#include "transfer/fileserver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kGiveUpMs = 900 * 1000; // no command waits longer than this
constexpr int kStdinBlock = 4096;

class Peer : public QObject
{
public:
    explicit Peer(const PeerOptions &options) : m_options(options)
    {
        m_options.session.programPath = QDir(options.dir).filePath(QStringLiteral("mornet"));
        m_options.session.display = &m_display;
        QDir(options.dir).mkpath(QStringLiteral("share"));
        QDir(options.dir).mkpath(QStringLiteral("down"));
        writeSettings();
        m_session = std::make_unique<MornetSession>(m_options.session);
        // The benchmark's many clients all come from the one fetching copy's address, where a
        // LAN has one machine each.
        PortListener &files = m_session->fileServer()->listener();
        PortListener::Budget budget = files.budget();
        budget.perAddress = budget.total;
        files.setBudget(budget);
        m_window = std::make_unique<TfrmMain>(*m_session, &m_urls);
        m_window->show();
        showPageOf(control<QAbstractItemView>("lstSearch"));
        m_giveUp.setSingleShot(true);
        connect(&m_giveUp, &QTimer::timeout, this, [this] { finishWait(false); });
        connect(m_session->downloader(), &Downloader::downloadEnded, this,
                [this](bool ok) { ended(ok); });
        connect(m_session->network()->files(), &QAbstractItemModel::rowsInserted, this,
                [this] { checkCatalogue(); });
        m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_stdin, &QSocketNotifier::activated, this, [this] { readStdin(); });
        answer("ready " + QByteArray::number(m_session->controlPort()) + ' ' +
               QByteArray::number(m_session->filePort()));
    }

private:
    // What a user would have typed into the setting fields: the name and the two folders.
    void writeSettings() const
    {
        QFile ini(QDir(m_options.dir).filePath(QStringLiteral("mornet.INI")));
        if (!ini.open(QIODevice::WriteOnly))
            throw MornetError(ini.errorString());
        ini.write("[PEER]\r\nID=" + m_options.name + "\r\nShareDir=" + path("share") +
                  "\r\nDownDir=" + path("down") + "\r\n");
    }
    QByteArray path(const char *sub) const
    {
        return QDir(m_options.dir).filePath(QString::fromLatin1(sub)).toLocal8Bit();
    }
    template <typename T>
    T *control(const char *name) const
    {
        T *c = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!c)
            qFatal("no control %s", name);
        return c;
    }
    static void answer(const QByteArray &line) { printLine(line); }

    // Brings the page holding widget to the front, as a user searching would.
    static void showPageOf(QWidget *widget)
    {
        for (QWidget *w = widget; w; w = w->parentWidget()) {
            auto *tabs = qobject_cast<QTabWidget *>(w);
            for (int i = 0; tabs && i < tabs->count(); ++i) {
                if (tabs->widget(i)->isAncestorOf(widget))
                    tabs->setCurrentIndex(i);
            }
        }
    }

    void readStdin()
    {
        char block[kStdinBlock];
        const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
        if (n <= 0) {
            m_stdin->setEnabled(false);
            m_inputEnded = true;
        } else {
            m_input.append(block, n);
        }
        runLines();
    }
    // One command at a time: the lines after a waiting command run once it has answered.
    void runLines()
    {
        while (!m_onDone) {
            const qsizetype end = m_input.indexOf('\n');
            if (end < 0)
                break;
            const QByteArray line = m_input.left(end).trimmed();
            m_input.remove(0, end + 1);
            if (!line.isEmpty())
                run(line.split(' '));
        }
        if (!m_onDone && m_inputEnded)
            QCoreApplication::quit();
    }

    void run(const QList<QByteArray> &words)
    {
        const QByteArray &command = words.first();
        const auto arg = [&words](int i) { return i < words.size() ? words[i] : QByteArray(); };
        if (command == "connect")
            connectTo(arg(1), arg(2).toInt());
        else if (command == "fill")
            fill(arg(1).toInt(), std::max(1, arg(2).toInt()));
        else if (command == "count")
            answer("count " + QByteArray::number(m_session->network()->files()->count()));
        else if (command == "down")
            down(arg(1), arg(2));
        else if (command == "downall")
            downAll(arg(1), arg(2));
        else if (command == "clients")
            clients(arg(1).toInt(), arg(2), arg(3));
        else if (command == "search")
            search(words.mid(1).join(' '));
        else if (command == "rssreset")
            answer(resetPeakResident() ? "rssreset" : "rssreset failed");
        else if (command == "rss")
            answer("rss " + QByteArray::number(processStatusKb("VmHWM")) + ' ' +
                   QByteArray::number(processStatusKb("VmRSS")));
        else if (command == "lan")
            lanState();
        else if (command == "addfile")
            addFile(arg(1), arg(2).toLongLong());
        else if (command == "quit")
            QCoreApplication::quit();
        else
            answer("error unknown command " + command);
    }

    // "lan <copies present> <copies up to date> <catalogue rows> <bytes fetched>", or
    // "lan off" while discovery does not run.
    void lanState()
    {
        const LanPeers *lan = m_session->lanPeers();
        if (!lan) {
            answer("lan off");
            return;
        }
        answer("lan " + QByteArray::number(lan->presentCount()) + ' ' +
               QByteArray::number(lan->upToDateCount()) + ' ' +
               QByteArray::number(m_session->network()->files()->count()) + ' ' +
               QByteArray::number(lan->fetchedBytes()) + ' ' +
               QByteArray::number(lan->fetchesFailed()) + ' ' +
               QByteArray::number(lan->fallBacks()));
    }

    // A file of size bytes appears in the share folder; the copy's watch on the folder brings it
    // into its own list and announces it: "addfile <entry>".
    void addFile(const QByteArray &name, qint64 size)
    {
        QFile file(
            QDir(m_options.dir).filePath(QStringLiteral("share/") + QString::fromLatin1(name)));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size)) {
            answer("addfile failed");
            return;
        }
        file.close();
        answer("addfile " + fileEntry(m_options.session.hostAddress, name, size));
    }

    // A command that waits: onDone answers, with false when it gave up.
    void wait(std::function<void(bool)> onDone)
    {
        m_onDone = std::move(onDone);
        m_clock.start();
        m_giveUp.start(kGiveUpMs);
    }
    void finishWait(bool ok)
    {
        if (!m_onDone)
            return;
        m_giveUp.stop();
        auto done = std::move(m_onDone);
        m_onDone = nullptr;
        done(ok);
        QTimer::singleShot(0, this, [this] { runLines(); });
    }

    void connectTo(const QByteArray &address, int rows)
    {
        m_catalogueRows = rows;
        wait([this](bool) {
            m_catalogueRows = -1;
            answer("connected " + QByteArray::number(m_clock.elapsed()) + ' ' +
                   QByteArray::number(m_session->network()->files()->count()));
        });
        control<QLineEdit>("edtServerIp")->setText(QString::fromLatin1(address));
        control<QAbstractButton>("btnConnect")->click();
        checkCatalogue();
    }
    void checkCatalogue()
    {
        if (m_catalogueRows >= 0 && m_session->network()->files()->count() >= m_catalogueRows)
            finishWait(true);
    }

    void fill(int rows, int every)
    {
        QElapsedTimer clock;
        clock.start();
        QList<QByteArray> entries;
        entries.reserve(rows);
        for (int i = 0; i < rows; ++i) {
            const QByteArray word = i % every == 0 ? "needle" : "track";
            entries.append(fileEntry("10.203.9." + QByteArray::number(i % 250),
                                     word + ' ' + QByteArray::number(i) + " - artist.mp3",
                                     qint64(i) * 4099));
        }
        m_session->network()->files()->appendMany(entries);
        answer("filled " + QByteArray::number(clock.elapsed()) + ' ' +
               QByteArray::number(m_session->network()->files()->count()));
    }

    // The rows of lstSearch that name a file of address, after searching for text.
    std::vector<int> searchRows(const QByteArray &address, const QByteArray &text,
                                const QByteArray &exactName = {})
    {
        control<QLineEdit>("edtSearch")->setText(QString::fromLocal8Bit(text));
        control<QAbstractButton>("btnSearch")->click();
        std::vector<int> rows;
        const RowListModel *results = m_session->searchRows();
        for (int i = 0; i < results->count(); ++i) {
            const FileEntryParts parts = splitFileEntry(results->row(i));
            if (parts.address == address && (exactName.isEmpty() || parts.name == exactName))
                rows.push_back(i);
        }
        return rows;
    }
    void clickDown(int row)
    {
        auto *list = control<QAbstractItemView>("lstSearch");
        list->setCurrentIndex(list->model()->index(row, 0));
        control<QAbstractButton>("btnDown")->click();
    }

    void down(const QByteArray &address, const QByteArray &name)
    {
        const std::vector<int> rows = searchRows(address, name, name);
        if (rows.empty()) {
            answer("down fail 0 0 0 0 0 no such row");
            return;
        }
        QFile::remove(
            QDir(QString::fromLocal8Bit(path("down"))).filePath(QString::fromLocal8Bit(name)));
        m_pending = 1;
        m_failed = 0;
        wait([this, name](bool ok) {
            const QByteArray late = m_lateness.stop();
            const qint64 bytes = QFileInfo(QDir(QString::fromLocal8Bit(path("down")))
                                               .filePath(QString::fromLocal8Bit(name)))
                                     .size();
            answer(QByteArray("down ") + (ok && m_failed == 0 ? "ok " : "fail ") +
                   QByteArray::number(m_clock.elapsed()) + ' ' + QByteArray::number(bytes) + ' ' +
                   late);
        });
        m_lateness.start();
        clickDown(rows.front());
    }

    void downAll(const QByteArray &address, const QByteArray &text)
    {
        const std::vector<int> rows = searchRows(address, text);
        m_pending = int(rows.size());
        m_failed = 0;
        wait([this](bool ok) {
            answer("downall " + QByteArray::number(ok ? m_done - m_failed : 0) + ' ' +
                   QByteArray::number(m_failed) + ' ' + QByteArray::number(m_clock.elapsed()));
        });
        m_done = 0;
        for (int row : rows)
            clickDown(row);
        if (rows.empty())
            finishWait(true);
    }

    void ended(bool ok)
    {
        if (m_pending <= 0)
            return;
        ++m_done;
        if (!ok)
            ++m_failed;
        if (--m_pending == 0)
            finishWait(true);
    }

    void clients(int count, const QByteArray &address, const QByteArray &name)
    {
        const QDir base(QString::fromLocal8Bit(path("clients")));
        base.mkpath(QStringLiteral("."));
        m_clients.clear();
        m_finishMs.clear();
        m_failed = 0;
        wait([this](bool) {
            QByteArray line = "clients " +
                              QByteArray::number(qsizetype(m_finishMs.size()) - m_failed) + ' ' +
                              QByteArray::number(m_clock.elapsed());
            for (qint64 ms : m_finishMs)
                line += ' ' + QByteArray::number(ms);
            // The downloaders stay until the next run: the last one is still in its signal.
            answer(line);
        });
        for (int i = 0; i < count; ++i) {
            const QString folder = base.filePath(QString::number(i));
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            auto client = std::make_unique<Downloader>(&m_session->display());
            client->setDownloadFolder(folder);
            client->setReqFileName(name);
            connect(client.get(), &Downloader::downloadEnded, this, [this, count](bool ok) {
                m_finishMs.push_back(m_clock.elapsed());
                if (!ok)
                    ++m_failed;
                if (int(m_finishMs.size()) == count)
                    finishWait(true);
            });
            client->start(QString::fromLatin1(address), m_options.session.dialFilePort);
            m_clients.push_back(std::move(client));
        }
    }

    void search(const QByteArray &text)
    {
        auto *list = control<QAbstractItemView>("lstSearch");
        control<QLineEdit>("edtSearch")->setText(QString::fromLocal8Bit(text));
        wait([this, list](bool) {
            answer("search " + QByteArray::number(m_session->searchRows()->count()) + ' ' +
                   QByteArray::number(m_searchMs) + ' ' +
                   QByteArray::number(m_clock.elapsed() - m_searchMs) +
                   (list->isVisible() ? "" : " hidden"));
        });
        control<QAbstractButton>("btnSearch")->click();
        m_searchMs = m_clock.elapsed();
        // What the user sees next: the view's delayed layout (a zero timer started by the
        // click, so it runs before this one) and the list painted.
        QTimer::singleShot(0, this, [this, list] {
            list->viewport()->repaint();
            finishWait(true);
        });
    }

    PeerOptions m_options;
    NoUrls m_urls;
    PrintingDisplay m_display;
    std::unique_ptr<MornetSession> m_session;
    std::unique_ptr<TfrmMain> m_window;
    QSocketNotifier *m_stdin = nullptr;
    QByteArray m_input;
    bool m_inputEnded = false;
    QTimer m_giveUp;
    QElapsedTimer m_clock;
    std::function<void(bool)> m_onDone;
    TimerLateness m_lateness;
    int m_catalogueRows = -1;
    qint64 m_searchMs = 0;
    int m_pending = 0;
    int m_done = 0;
    int m_failed = 0;
    std::vector<std::unique_ptr<Downloader>> m_clients;
    std::vector<qint64> m_finishMs;
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PeerOptions options;
    if (!parse(QCoreApplication::arguments(), options)) {
        std::fputs("usage: bench_peer --dir D [--name N] [--host A] [--control P] [--file P] "
                   "[--dial-control P] [--dial-file P]\n",
                   stderr);
        return 2;
    }
    try {
        Peer peer(options);
        return QApplication::exec();
    } catch (const MornetError &e) {
        std::fprintf(stderr, "bench_peer: %s\n", qPrintable(e.message()));
    }
    return 1;
}
