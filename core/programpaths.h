#pragma once

#include <QString>

// Where the program keeps its files: the settings file (the program's name with ".INI" in place
// of its extension), the two list files, and the folders of the default-directory rule.
//
// A copy whose program folder is writable (a build folder, a folder the user unpacked) keeps
// them beside the program file. A copy installed where the user cannot write (under /usr) keeps
// them in the user's configuration folder, $XDG_CONFIG_HOME/mornet/ (~/.config/mornet/ by
// default), created when they are first saved. The current directory plays no part, so the
// program finds its files wherever it is started from.
class ProgramPaths
{
public:
    // programFile is the full path of the program file; the folder is chosen as above.
    explicit ProgramPaths(const QString &programFile);
    // Keeps the files in dataFolder (ending with its separator) whatever the program folder.
    ProgramPaths(const QString &programFile, const QString &dataFolder);

    // The paths of the running program (QCoreApplication::applicationFilePath()).
    static ProgramPaths forRunningProgram();

    const QString &programFile() const { return m_programFile; }
    // Where the files lie, ending with its separator ("/opt/mornet/"); empty when the program
    // path names no folder and the files lie in the current directory.
    const QString &folder() const { return m_folder; }
    const QString &settingsPath() const { return m_settingsPath; }
    const QString &serverListPath() const { return m_serverListPath; }
    const QString &peerListPath() const { return m_peerListPath; }
    // True when the files lie in the user's configuration folder, not beside the program.
    bool inUserFolder() const { return m_inUserFolder; }

    // Before saving: creates the user folder when it is missing (a folder beside the program is
    // left as it is). False when it could not be made; the save then fails with its own message.
    bool prepareFolder() const;

    static QString settingsPathFor(const QString &programFile);
    // The program file's own folder, ending with its separator; empty for a bare name.
    static QString programFolder(const QString &programFile);
    // $XDG_CONFIG_HOME/mornet/, or ~/.config/mornet/ when the variable is unset or relative.
    static QString userFolder();

private:
    QString m_programFile;
    QString m_folder;
    QString m_settingsPath;
    QString m_serverListPath;
    QString m_peerListPath;
    bool m_inUserFolder = false;
};
