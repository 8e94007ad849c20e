#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The search over the file catalogue. A row matches when the upper-cased search text occurs in
// the upper-cased row (Unicode rules, on the text as shown: UTF-8 when valid, else code page 949),
// so it may match on the address, the separators or the unit as well as the name. An empty search
// text matches nothing. The text
// "*" alone also lists every row, as a test of its own: a row holding "*" is then listed twice.
// Result rows are the catalogue rows themselves, in catalogue order.
QList<QByteArray> searchCatalogue(const QList<QByteArray> &rows, const QString &searchText);
