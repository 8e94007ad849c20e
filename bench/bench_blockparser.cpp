// Times the control parse on a plain 20,000-file info block and on hostile texts of 4 MiB.
#include "net/blockparser.h"
#include "net/controlmessage.h"

#include <QElapsedTimer>
#include <QTextStream>

namespace {

// Only the parse lies between start and the reading of the clock; counting the values and printing
// come after. The count of bytes searched is printed beside the time because, unlike the
// milliseconds, it does not vary with the machine's load.
void timeParse(QTextStream &out, const char *label, const QByteArray &text)
{
    QElapsedTimer timer;
    timer.start();
    const ParsedBlock block = parseBlock(text);
    const qint64 elapsed = timer.elapsed();
    const qsizetype values = block.servers.size() + block.onPeers.size() + block.files.size();
    out << label << ": " << text.size() << " bytes, " << values << " values, " << block.work
        << " bytes searched, " << elapsed << " ms\n";
}

} // namespace

int main()
{
    constexpr qsizetype kHostile = 4 * 1024 * 1024;
    InfoBlockSource source{"kim", {"10.0.0.1"}, {}, {}};
    for (int i = 0; i < 20000; ++i)
        source.files.append("10.0.0.1 | file" + QByteArray::number(i) + ".bin |    12 KB");
    QTextStream out(stdout);
    timeParse(out, "info block", infoBlock(source, InfoBlockEnd::WithRequest));
    // Two bytes repeated 2,097,152 times fill 4 MiB with tag openings that lead nowhere, and the
    // one real tag comes last, making 4,194,312 bytes.
    timeParse(out, "#x then #SERVER#", QByteArray("#x").repeated(kHostile / 2) + "#SERVER#");
    timeParse(out, "# then #FILENAME#", QByteArray(kHostile, '#') + "#FILENAME#");
    return 0;
}
