// Times the catalogue search over 200,000 rows, the size the search must stay quick with.
#include "share/fileentry.h"
#include "share/search.h"
#include "share/sharescan.h"

#include <QElapsedTimer>
#include <QTextStream>

// Builds the whole catalogue in memory first, then times one searchCatalogue call per text and
// prints its result count.
int main()
{
    constexpr int kRows = 200000;
    QList<QByteArray> catalogue;
    catalogue.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        // 250 and 7 share no factor, so the rows cycle through 1750 hosts: row 1750 has row 0's
        // host again.
        const QByteArray host =
            "10.0." + QByteArray::number(i % 250) + "." + QByteArray::number(i % 7);
        catalogue.append(fileEntry(host, "Track " + QByteArray::number(i) + " - Some Artist.mp3",
                                   qint64(i) * 4099));
    }
    QTextStream out(stdout);
    // "artist" differs in case from the names' "Artist"; "zzz" and the Korean word occur in no
    // generated name.
    const QStringList texts{QStringLiteral("artist"), QStringLiteral("*"), QStringLiteral("zzz"),
                            QString::fromUtf8("노래")};
    for (const QString &text : texts) {
        QElapsedTimer timer;
        timer.start();
        const qsizetype found = searchCatalogue(catalogue, text).size();
        out << "search \"" << text << "\" over " << kRows << " rows: " << found << " results in "
            << timer.elapsed() << " ms\n";
    }
    return 0;
}
