// A catalogue of a million rows, as a peer sharing a large collection gives it: one info block of
// N file entries sent over loopback to a complete copy (its window included, offscreen), then
// searched and shown through the window's own Search tab.
//
//   bench_catalogue              1,000,000 entries
//   bench_catalogue --entries N  N entries
//
// Prints the time from the first byte sent until the catalogue holds every entry and until the
// copy's answer (its own info block, with every entry) has arrived whole; resident memory before,
// after and at its peak; and for two searches (1 % of the rows, and "*") the time the Search
// button took and the time the result list then took to paint.
#include "app/tfrmmain.h"
#include "bench/benchsupport.h"
#include "core/rowlistmodel.h"
#include "net/controlmessage.h"
#include "net/peernetwork.h"
#include "session/mornetsession.h"
#include "share/fileentry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QLineEdit>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kDefaultEntries = 1000000;
constexpr int kPollMs = 1;
constexpr int kGiveUpMs = 600 * 1000;
constexpr qsizetype kWritePiece = 256 * 1024;

QByteArray entryName(int i)
{
    return "file-" + QByteArray::number(i).rightJustified(7, '0') + ".bin";
}

QByteArray bigBlock(int entries)
{
    QByteArray block = "#PEERNAME#collector";
    block.reserve(qsizetype(entries) * 56);
    for (int i = 0; i < entries; ++i) {
        const QByteArray host =
            "10.1." + QByteArray::number((i / 250) % 250) + "." + QByteArray::number(i % 250 + 1);
        block += ControlTag::kFileName;
        block += fileEntry(host, entryName(i), qint64(i) * 1024 + 1);
    }
    block += ControlTag::kRequestInfo;
    return block;
}

// Runs the event loop until done() holds; false when it did not within kGiveUpMs.
template <typename Done>
bool runUntil(Done done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > kGiveUpMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(kPollMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

double mb(qint64 kb)
{
    return double(kb) / 1024.0;
}

void searchAndShow(TfrmMain &window, const QString &text)
{
    auto *edit = window.findChild<QLineEdit *>(QStringLiteral("edtSearch"));
    auto *button = window.findChild<QPushButton *>(QStringLiteral("btnSearch"));
    auto *list = window.findChild<QAbstractItemView *>(QStringLiteral("lstSearch"));
    edit->setText(text);
    QElapsedTimer timer;
    timer.start();
    button->click();
    const qint64 searchMs = timer.elapsed();
    timer.restart();
    QApplication::processEvents();
    list->grab();
    const qint64 showMs = timer.elapsed();
    std::printf("search %-12s %8d rows   search %6lld ms   shown in %5lld ms more\n",
                qPrintable(QLatin1Char('"') + text + QLatin1Char('"')),
                int(list->model()->rowCount()), qlonglong(searchMs), qlonglong(showMs));
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int entries = kDefaultEntries;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--entries"));
    if (at > 0 && at + 1 < args.size())
        entries = args.at(at + 1).toInt();

    QTemporaryDir dir;
    PrintingDisplay display;
    SessionOptions options;
    options.programPath = dir.filePath(QStringLiteral("mornet"));
    options.controlPort = 0;
    options.filePort = 0;
    options.display = &display;
    options.localAddress = QStringLiteral("127.0.0.1");
    options.hostAddress = "127.0.0.1";
    MornetSession session(options);
    session.start();
    TfrmMain window(session);
    window.show();

    const QByteArray block = bigBlock(entries);
    const qint64 rssBefore = processStatusKb("VmRSS");
    std::printf("info block: %d entries, %.1f MB; resident before %.0f MB\n", entries,
                double(block.size()) / 1e6, mb(rssBefore));

    QTcpSocket peer;
    peer.connectToHost(QStringLiteral("127.0.0.1"), session.controlPort());
    if (!peer.waitForConnected(kGiveUpMs)) {
        std::fprintf(stderr, "bench_catalogue: cannot connect: %s\n",
                     qPrintable(peer.errorString()));
        return 1;
    }
    qint64 answered = 0;
    QObject::connect(&peer, &QTcpSocket::readyRead, &peer,
                     [&] { answered += peer.read(peer.bytesAvailable()).size(); });

    QElapsedTimer timer;
    timer.start();
    for (qsizetype sent = 0; sent < block.size(); sent += kWritePiece)
        peer.write(block.constData() + sent, qMin(kWritePiece, block.size() - sent));
    RowListModel *catalogue = session.network()->files();
    if (!runUntil([&] { return catalogue->count() >= entries; })) {
        std::fprintf(stderr, "bench_catalogue: the catalogue holds %d of %d entries\n",
                     catalogue->count(), entries);
        return 1;
    }
    const qint64 takenMs = timer.elapsed();
    const qint64 answerBytes = session.network()->infoBlock(InfoBlockEnd::WithoutRequest).size();
    if (!runUntil([&] { return answered >= answerBytes; })) {
        std::fprintf(stderr, "bench_catalogue: %lld of %lld answer bytes arrived\n",
                     qlonglong(answered), qlonglong(answerBytes));
        return 1;
    }
    const qint64 answeredMs = timer.elapsed();
    std::printf("catalogue holds all %d after %lld ms; answer (%.1f MB) whole after %lld ms\n",
                catalogue->count(), qlonglong(takenMs), double(answerBytes) / 1e6,
                qlonglong(answeredMs));
    std::printf("resident after %.0f MB (%.0f MB more), peak %.0f MB\n",
                mb(processStatusKb("VmRSS")), mb(processStatusKb("VmRSS") - rssBefore),
                mb(processStatusKb("VmHWM")));

    // "file-009" names 1 % of the rows: file-0090000 to file-0099999 of a million.
    searchAndShow(window, QStringLiteral("file-009"));
    searchAndShow(window, QStringLiteral("*"));
    std::printf("resident at the end %.0f MB, peak %.0f MB\n", mb(processStatusKb("VmRSS")),
                mb(processStatusKb("VmHWM")));
    return 0;
}
