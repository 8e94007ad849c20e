#include "share/search.h"

#include <QStringMatcher>

namespace {

constexpr QStringView ListAllText = u"*";

} // namespace

QList<QByteArray> searchCatalogue(const QList<QByteArray> &rows, const QString &searchText)
{
    QList<QByteArray> results;
    const bool listAll = searchText == ListAllText;
    const QString needle = searchText.toUpper();
    const QStringMatcher matcher(needle, Qt::CaseSensitive);
    for (const QByteArray &row : rows) {
        if (!needle.isEmpty() && matcher.indexIn(QString::fromLocal8Bit(row).toUpper()) >= 0)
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
