#include "core/programpaths.h"

#include <QCoreApplication>

namespace {

const QChar PathSeparator = u'/';
const QChar ExtensionMark = u'.';
const QLatin1StringView SettingsExtension(".INI");
const QLatin1StringView ServerListName("SERVER.LST");
const QLatin1StringView PeerListName("PEER.LST");

// Index just past the last separator: where the file-name part starts.
qsizetype fileNameStart(const QString &path)
{
    return path.lastIndexOf(PathSeparator) + 1;
}

} // namespace

ProgramPaths::ProgramPaths(const QString &programFile)
    : m_programFile(programFile),
      m_folder(programFile.left(fileNameStart(programFile))),
      m_settingsPath(settingsPathFor(programFile)),
      m_serverListPath(m_folder + ServerListName),
      m_peerListPath(m_folder + PeerListName)
{
}

ProgramPaths ProgramPaths::forRunningProgram()
{
    return ProgramPaths(QCoreApplication::applicationFilePath());
}

QString ProgramPaths::settingsPathFor(const QString &programFile)
{
    const qsizetype dot = programFile.lastIndexOf(ExtensionMark);
    // A dot in a folder name is no extension: only the file-name part counts.
    if (dot < fileNameStart(programFile))
        return programFile + SettingsExtension;
    return programFile.left(dot) + SettingsExtension;
}
