#include "core/programpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

const QChar kPathSeparator = u'/';
const QChar kExtensionMark = u'.';
const QLatin1StringView kSettingsExtension(".INI");
const QLatin1StringView kServerListName("SERVER.LST");
const QLatin1StringView kPeerListName("PEER.LST");
const QLatin1StringView kConfigHomeVariable("XDG_CONFIG_HOME");
const QLatin1StringView kDefaultConfigHome("/.config");
const QLatin1StringView kUserFolderName("mornet");

// Index just past the last separator: where the file-name part starts.
qsizetype fileNameStart(const QString &path)
{
    return path.lastIndexOf(kPathSeparator) + 1;
}

// A bare name lies in the current directory, which is where it was always kept.
QString chooseFolder(const QString &programFile)
{
    const QString own = ProgramPaths::programFolder(programFile);
    if (own.isEmpty() || QFileInfo(own).isWritable())
        return own;
    return ProgramPaths::userFolder();
}

} // namespace

ProgramPaths::ProgramPaths(const QString &programFile)
    : ProgramPaths(programFile, chooseFolder(programFile))
{}

ProgramPaths::ProgramPaths(const QString &programFile, const QString &dataFolder)
    : m_programFile(programFile),
      m_folder(dataFolder),
      m_settingsPath(settingsPathFor(dataFolder + programFile.mid(fileNameStart(programFile)))),
      m_serverListPath(m_folder + kServerListName),
      m_peerListPath(m_folder + kPeerListName),
      m_inUserFolder(dataFolder != programFolder(programFile))
{}

ProgramPaths ProgramPaths::forRunningProgram()
{
    return ProgramPaths(QCoreApplication::applicationFilePath());
}

bool ProgramPaths::prepareFolder() const
{
    return !m_inUserFolder || QDir().mkpath(m_folder);
}

QString ProgramPaths::settingsPathFor(const QString &programFile)
{
    const qsizetype dot = programFile.lastIndexOf(kExtensionMark);
    // A dot in a folder name is no extension: only the file-name part counts.
    if (dot < fileNameStart(programFile))
        return programFile + kSettingsExtension;
    return programFile.left(dot) + kSettingsExtension;
}

QString ProgramPaths::programFolder(const QString &programFile)
{
    return programFile.left(fileNameStart(programFile));
}

QString ProgramPaths::userFolder()
{
    // The base directory rules accept only an absolute path in the variable.
    QString base = qEnvironmentVariable(kConfigHomeVariable.data());
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + kDefaultConfigHome;
    if (base.endsWith(kPathSeparator))
        base.chop(1);
    return base + kPathSeparator + kUserFolderName + kPathSeparator;
}
