#include "share/search.h"

#include "core/bytetext.h"

#include <QByteArrayMatcher>
#include <QStringMatcher>

#include <algorithm>

namespace {

constexpr QStringView kListAllText = u"*";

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

// "*" lists every row once by its own test, and a row that holds an asterisk a second time by
// the test that looks for the text in it.
QList<QByteArray> listAll(const QList<QByteArray> &rows)
{
    const auto holdsAsterisk = [](const QByteArray &row) { return row.contains('*'); };
    if (std::none_of(rows.begin(), rows.end(), holdsAsterisk))
        return rows; // shared, not copied: a million rows listed at no cost
    QList<QByteArray> results;
    results.reserve(rows.size());
    for (const QByteArray &row : rows) {
        if (holdsAsterisk(row))
            results.append(row);
        results.append(row);
    }
    return results;
}

} // namespace

QList<QByteArray> searchCatalogue(const QList<QByteArray> &rows, const QString &searchText)
{
    if (searchText == kListAllText)
        return listAll(rows);
    QList<QByteArray> results;
    RowMatcher matcher(searchText);
    for (const QByteArray &row : rows) {
        if (matcher.matches(row))
            results.append(row);
    }
    return results;
}
