/*
 * Makes the path absolute, then cleans it textually, leaving symbolic links unresolved.
 */
#include "core/directorytext.h"

#include <QDir>

QString directoryText(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}
