// The model under the million-row catalogue on its own: taking rows in, adding rows a peer sends
// again and anew, searching them, and the memory they hold. Most names are ASCII; some are Korean
// in UTF-8 and some in code page 949, as peers on Windows send them.
#include "benchsupport.h"

#include "core/rowlistmodel.h"
#include "share/fileentry.h"
#include "share/search.h"

#include <QElapsedTimer>
#include <QTextStream>

namespace {

constexpr int kRows = 1000000;
constexpr int kResent = 100000;
// One row in this many is Korean in UTF-8, one more in code page 949.
constexpr int kKoreanEvery = 20;

QByteArray nameOf(int i)
{
    const QByteArray number = QByteArray::number(i);
    if (i % kKoreanEvery == 1)
        return "\xEB\x85\xB8\xEB\x9E\x98 " + number + ".mp3"; // "노래" in UTF-8
    if (i % kKoreanEvery == 2)
        return "\xB3\xEB\xB7\xA1 " + number + ".mp3"; // "노래" in code page 949
    return "Track " + number + " - Some Artist.mp3";
}

QByteArray rowOf(int i)
{
    return fileEntry("10.0." + QByteArray::number(i % 250) + "." + QByteArray::number(i % 7),
                     nameOf(i), qint64(i) * 4099);
}

} // namespace

int main()
{
    QTextStream out(stdout);
    const qint64 startKb = processStatusKb("VmRSS");
    QList<QByteArray> incoming;
    incoming.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        incoming.append(rowOf(i));

    RowListModel catalogue;
    QElapsedTimer timer;
    timer.start();
    catalogue.appendMany(incoming);
    out << "take in " << kRows << " rows: " << timer.elapsed() << " ms\n";
    incoming.clear();
    incoming.squeeze();

    timer.start();
    int added = 0;
    for (int i = 0; i < kResent; ++i) {
        // Sent again in other letter case, then new rows.
        added += catalogue.addUnlessPresent(rowOf(i).toUpper()) == RowListModel::AddOutcome::Added;
        added += catalogue.addUnlessPresent(rowOf(kRows + i)) == RowListModel::AddOutcome::Added;
    }
    out << "add " << 2 * kResent << " rows (half present): " << added << " added in "
        << timer.elapsed() << " ms\n";

    const QList<QByteArray> rows = catalogue.rows();
    for (const QString &text : {QStringLiteral("artist"), QString::fromUtf8("노래")}) {
        timer.start();
        const qsizetype found = searchCatalogue(rows, text).size();
        out << "search \"" << text << "\" over " << rows.size() << " rows: " << found
            << " results in " << timer.elapsed() << " ms\n";
    }
    timer.start();
    qsizetype shownChars = 0;
    for (int i = 0; i < catalogue.count(); i += kKoreanEvery / 2)
        shownChars += catalogue.data(catalogue.index(i)).toString().size();
    out << "show every " << kKoreanEvery / 2 << "th row: " << shownChars << " chars in "
        << timer.elapsed() << " ms\n";
    out << "resident: " << (processStatusKb("VmRSS") - startKb) / 1024 << " MB more than at start, "
        << "peak " << processStatusKb("VmHWM") / 1024 << " MB\n";
    return 0;
}
