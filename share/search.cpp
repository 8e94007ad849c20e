#include "share/search.h"

#include "core/bytetext.h"

#include <QByteArrayMatcher>
#include <QStringMatcher>

#include <algorithm>

namespace {

constexpr QStringView ListAllText = u"*";

char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Upper-cases rows and looks for the upper-cased search text in them. Rows of plain ASCII, the
// common case, are upper-cased byte by byte into one reused buffer: for them the Unicode rules
// give the same result, and decoding every row would cost most of the search's time.
class RowMatcher
{
public:
    explicit RowMatcher(const QString &searchText)
        : m_needle(searchText.toUpper()),
          m_needleIsAscii(std::all_of(m_needle.cbegin(), m_needle.cend(),
                                      [](QChar c) { return c.unicode() < 0x80; })),
          m_textMatcher(m_needle, Qt::CaseSensitive),
          m_byteMatcher(m_needleIsAscii ? m_needle.toLatin1() : QByteArray())
    {}

    bool matches(const QByteArray &row)
    {
        if (m_needle.isEmpty())
            return false;
        // Other rows are searched as they are shown: UTF-8 when valid, else code page 949.
        if (!isAsciiText(row))
            return m_textMatcher.indexIn(decodeText(row).toUpper()) >= 0;
        // An upper-cased ASCII row holds only ASCII, so a needle with other letters cannot match.
        if (!m_needleIsAscii)
            return false;
        m_buffer.resize(row.size());
        std::transform(row.begin(), row.end(), m_buffer.begin(), asciiUpper);
        return m_byteMatcher.indexIn(m_buffer) >= 0;
    }

private:
    QString m_needle;
    bool m_needleIsAscii;
    QStringMatcher m_textMatcher;
    QByteArrayMatcher m_byteMatcher;
    QByteArray m_buffer;
};

} // namespace

QList<QByteArray> searchCatalogue(const QList<QByteArray> &rows, const QString &searchText)
{
    QList<QByteArray> results;
    const bool listAll = searchText == ListAllText;
    RowMatcher matcher(searchText);
    for (const QByteArray &row : rows) {
        if (matcher.matches(row))
            results.append(row);
        if (listAll)
            results.append(row);
    }
    return results;
}

QString resultCountText(qsizetype count)
{
    return QStringLiteral("Result Count :") + QString::number(count);
}
