#pragma once

#include <QString>

// Where the program keeps its files: the folder of the program file, the settings file (the
// program path with ".INI" in place of its extension) and the two list files beside it. The
// current directory plays no part, so the program finds its files wherever it is started from.
class ProgramPaths
{
public:
    // programFile is the full path of the program file; any path will do in tests.
    explicit ProgramPaths(const QString &programFile);

    // The paths of the running program (QCoreApplication::applicationFilePath()).
    static ProgramPaths forRunningProgram();

    const QString &programFile() const { return m_programFile; }
    // The program file's folder, ending with its separator ("/opt/mornet/"); empty when the
    // program path names no folder.
    const QString &folder() const { return m_folder; }
    const QString &settingsPath() const { return m_settingsPath; }
    const QString &serverListPath() const { return m_serverListPath; }
    const QString &peerListPath() const { return m_peerListPath; }

    static QString settingsPathFor(const QString &programFile);

private:
    QString m_programFile;
    QString m_folder;
    QString m_settingsPath;
    QString m_serverListPath;
    QString m_peerListPath;
};
