#pragma once

#include "core/peersettings.h"
#include "core/programpaths.h"

#include <QByteArray>
#include <QList>

#include <limits>

// The three files kept from one run to the next (SERVER.LST, PEER.LST and the settings file),
// and the memory of which of them were read at start.
//
// The start steps run in order; one that throws leaves the later ones unrun. At the end a file
// is written only when its start step succeeded (read, or found missing): a file that could not
// be read, or was never read because an earlier step failed, is never written over with what
// the program holds in its place. The session keeps one object for the whole run.
class PersistedFiles
{
public:
    explicit PersistedFiles(const ProgramPaths &paths);

    const ProgramPaths &paths() const { return m_paths; }

    // Start steps. The list steps give no rows when the file is missing; all throw MornetError.
    // A list file with more than maxRows rows gives its first maxRows, says so in one line on
    // standard error, and counts as not read: the rows it was not given are never written over.
    QList<QByteArray> loadServerList(int maxRows = std::numeric_limits<int>::max());
    QList<QByteArray> loadPeerList(int maxRows = std::numeric_limits<int>::max());
    PeerSettings readSettings();
    void applyDefaultDirectories(PeerSettings &settings) const;

    // End steps. Each returns whether it wrote; it writes nothing for a file that was not read
    // at start. Failures throw MornetError.
    bool saveServerList(const QList<QByteArray> &rows) const;
    bool savePeerList(const QList<QByteArray> &rows) const;
    bool writeSettings(const PeerSettings &settings) const;

    bool serverListRead() const { return m_serverListRead; }
    bool peerListRead() const { return m_peerListRead; }
    bool settingsRead() const { return m_settingsRead; }

private:
    static QList<QByteArray> loadList(const QString &path, int maxRows, bool &read);

    ProgramPaths m_paths;
    bool m_serverListRead = false;
    bool m_peerListRead = false;
    bool m_settingsRead = false;
};
