/*
 * Loads the two lists and the settings at start and writes them back at the end, with one flag per
 * file tying the two halves together. A load sets its flag once the read has succeeded, so an
 * exception or an oversized list leaves the flag unset. The matching save looks at that flag
 * before anything else and returns false without touching the disk. A save that goes ahead
 * prepares the folder first, then writes.
 */
#include "core/persistedfiles.h"

#include "core/listfile.h"
#include "core/messagedisplay.h"
#include "core/settingsfile.h"

PersistedFiles::PersistedFiles(const ProgramPaths &paths) : m_paths(paths)
{}

QList<QByteArray> PersistedFiles::loadList(const QString &path, int maxRows, bool &read)
{
    QList<QByteArray> rows;
    // A missing file skips the load but still counts as read, so a first run can save its list.
    if (ListFile::isPresent(path))
        rows = ListFile::load(path);
    if (rows.size() > maxRows) {
        printReport(QStringLiteral("%1 holds %2 rows, more than the list takes (%3); the rest are "
                                   "not listed, and the file is not written at the end")
                        .arg(path)
                        .arg(rows.size())
                        .arg(maxRows));
        // With maxRows 2 and a file of 5 rows, the first 2 are returned and read is not set.
        rows.resize(maxRows);
        return rows;
    }
    read = true;
    return rows;
}

QList<QByteArray> PersistedFiles::loadServerList(int maxRows)
{
    return loadList(m_paths.serverListPath(), maxRows, m_serverListRead);
}

QList<QByteArray> PersistedFiles::loadPeerList(int maxRows)
{
    return loadList(m_paths.peerListPath(), maxRows, m_peerListRead);
}

PeerSettings PersistedFiles::readSettings()
{
    PeerSettings settings = SettingsFile(m_paths.settingsPath()).read();
    m_settingsRead = true;
    return settings;
}

void PersistedFiles::applyDefaultDirectories(PeerSettings &settings) const
{
    ::applyDefaultDirectories(settings, m_paths.folder());
}

bool PersistedFiles::saveServerList(const QList<QByteArray> &rows) const
{
    if (!m_serverListRead)
        return false;
    m_paths.prepareFolder();
    ListFile::save(m_paths.serverListPath(), rows);
    return true;
}

bool PersistedFiles::savePeerList(const QList<QByteArray> &rows) const
{
    if (!m_peerListRead)
        return false;
    m_paths.prepareFolder();
    ListFile::save(m_paths.peerListPath(), rows);
    return true;
}

bool PersistedFiles::writeSettings(const PeerSettings &settings) const
{
    if (!m_settingsRead)
        return false;
    m_paths.prepareFolder();
    SettingsFile(m_paths.settingsPath()).write(settings);
    return true;
}
