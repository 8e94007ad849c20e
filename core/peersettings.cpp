/*
 * Fills empty directory settings from folders beside the program, each field on its own, so one
 * missing folder does not stop the others.
 */
#include "core/peersettings.h"

#include <QFile>
#include <QFileInfo>

namespace {

void applyDefaultDirectory(QByteArray &field, const QString &programFolder, QLatin1StringView name)
{
    if (!field.isEmpty())
        return;
    const QString candidate = programFolder + name;
    // A plain file of that name fails this test, and the setting then stays empty.
    if (QFileInfo(candidate).isDir())
        field = QFile::encodeName(candidate);
}

} // namespace

void applyDefaultDirectories(PeerSettings &settings, const QString &programFolder)
{
    applyDefaultDirectory(settings.shareDir, programFolder, QLatin1StringView("ShareDir"));
    applyDefaultDirectory(settings.downDir, programFolder, QLatin1StringView("Down"));
    applyDefaultDirectory(settings.tempDir, programFolder, QLatin1StringView("Temp"));
}
