#pragma once

#include "core/connectionstate.h"
#include "core/downloadfigures.h"
#include "core/peersettings.h"
#include "core/persistedfiles.h"
#include "sock/ports.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class Discovery;
class DownloadItems;
class UploadRows;
class QHostAddress;
class Downloader;
class DownloadQueue;
class LanPeers;
class LiveSearch;
class SearchResults;
class FileServer;
class MessageDisplay;
class PeerNetwork;
class RowListModel;
class ShareWatcher;
struct OwnShare;

// What a session needs from outside: where the program file lies (its settings and lists lie
// beside it), the ports to listen on, and how to tell the user things.
struct SessionOptions
{
    QString programPath;
    quint16 controlPort = kControlPort;
    quint16 filePort = kFilePort;
    MessageDisplay *display = nullptr;
    // For tests that run several copies on one machine: the ports other copies are dialled on,
    // the local address this copy dials from, and the address its own file entries show in its
    // own catalogue (the blocks it sends carry the address each peer reached it at).
    quint16 dialControlPort = kControlPort;
    quint16 dialFilePort = kFilePort;
    QString localAddress;   // empty: the system chooses
    QByteArray hostAddress; // empty: this host's address
    // Announcing this copy on the LAN and finding the others there (when the Discovery setting
    // allows it). Off unless asked for, so that a copy started by a test or a benchmark sends
    // no datagram: only the program itself turns it on.
    bool discovery = false;
    quint16 discoveryPort = kDiscoveryPort;
    // How a host name typed for Connect is looked up: calls done, on the thread and within the
    // life of context, with the addresses found or the reason there are none. Empty: the
    // system's resolver (QHostInfo), without blocking. Tests put another in its place.
    using LookupDone = std::function<void(const QList<QHostAddress> &, const QString &)>;
    using HostLookup =
        std::function<void(const QString &name, QObject *context, const LookupDone &done)>;
    HostLookup hostLookup;
    // Where downloads go while no download folder is set, created when first needed (the
    // program passes the user's download folder); empty: a download then cannot be saved.
    QString defaultDownloadFolder;
};

// One running copy of the program without its window, and the window's one door to it. Owns the
// peer network, the file server, the downloader, the download queue, the persisted files, the
// settings as a value and the search results, and wires them together in one place
// (wireParts): a finished download starts the next reserved one, the settings reach the parts
// that use them, and what the parts report leaves through this object's signals. The socket
// handlers with the system's names live on the parts that own the sockets; StartNextDown and
// ScanShareDir live here. Runs on the GUI thread and knows no widget: a window binds its views to
// the row lists here (read-only: rows change only through the commands), sends the user's
// commands, and turns the signals into texts.
class MornetSession : public QObject
{
    Q_OBJECT

public:
    // Opens both listening sockets, the control port first. Throws MornetError with the bind
    // message when a port cannot be taken; then no file has been read or written.
    explicit MornetSession(const SessionOptions &options, QObject *parent = nullptr);
    ~MornetSession() override;

    // The start sequence: SERVER.LST, PEER.LST, the settings, the default directories, removing
    // partial downloads untouched for a month, and the scan of the shared and the download
    // folder into the catalogue (ScanShareDir). A failing step throws
    // MornetError and leaves the later steps unrun.
    void start();
    // The stop sequence: saves the two lists and the settings, each only when it was read at
    // start. A save that fails is shown on the display and the others still run; false when
    // any failed.
    bool stop();

    quint16 controlPort() const;
    quint16 filePort() const;
    MessageDisplay &display() const { return *m_display; }

    // Until start() has read them, every setting is empty.
    const PeerSettings &settings() const { return m_settings; }
    // Takes effect at once: the name for the next info block and chat line, the folders for the
    // next request served and the next download; a changed shared or download folder is
    // scanned anew (on another thread) and replaces the own files in the catalogue.
    void setSettings(const PeerSettings &settings);
    // One setting changed, as the user typed it; the same value again changes nothing.
    void setSetting(QByteArray PeerSettings::*setting, const QByteArray &value);
    // The folder the next download goes to: the download folder set, or else the default one.
    QString downloadFolder() const;

    // The lists the window shows, read-only: lstServer, lstOnline, lstAllPeer, FileList,
    // lstSearch, lstDown and lstFClients.
    const RowListModel *serverRows() const;
    const RowListModel *onlineRows() const;
    const RowListModel *allPeerRows() const;
    const RowListModel *fileRows() const;
    const RowListModel *searchRows() const { return m_searchRows; }
    // The search results as a table (name, size, who shares it), one row for each row of
    // searchRows(), in its order.
    const SearchResults *searchTable() const;
    const RowListModel *reservedRows() const;
    const RowListModel *fileClientRows() const;
    const DownloadFigures &downloadFigures() const;
    // Every download asked for and its state, finished ones included until removed; and what
    // this copy is serving now (peer, file, progress, rate).
    const DownloadItems *downloadItems() const;
    const UploadRows *uploadRows() const;

    // The commands. Connect: to a dotted IPv4 address, or ends the connection when connected;
    // false when the address cannot be dialled. The address joins the server list either way.
    // A host name is looked up first (connectionStateChanged with Resolving and the name), and
    // its first IPv4 address is dialled; a name that has none ends in hostNotFound. The lookup
    // runs without blocking; Connect again or Disconnect meanwhile forgets it.
    bool connectClick(const QByteArray &serverAddress);
    void disconnectClick();
    // Fills the search results from the catalogue; returns how many rows matched. From then on
    // the results follow the catalogue for that text: rows that come and match join them, rows
    // that leave the catalogue leave them.
    int search(const QString &text);
    // Down on a row of the search results: starts it, or reserves it while a download runs. A
    // row of -1 (nothing selected) does nothing.
    void downSearchRow(int row);
    // Deletes a row of the reserved downloads, the server list or the list of all peers; -1
    // does nothing.
    void cancelReservation(int row);
    // Removes a row of downloadItems() (a running one stays; -1 does nothing), or every
    // finished one.
    void removeDownloadItem(int row);
    void removeFinishedDownloads();
    void deleteServer(int row);
    void deletePeer(int row);
    // Sends a chat line with this copy's name to the server, or to the peer on that row of the
    // online list. Returns the line as shown, or nothing when there was no connection to send on.
    std::optional<QByteArray> sendChatToServer(const QByteArray &text);
    std::optional<QByteArray> sendChatToOnline(int onlineRow, const QByteArray &text);

    void StartNextDown();
    // The first and the longest delay before the reservations of a server that went away are
    // tried again.
    void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds last);
    // Scans the shared folder (with its subfolders) and the download folder now and makes what
    // they hold this copy's own files; from then on the folders are watched and rescanned by
    // themselves when their files change or another folder is set.
    void ScanShareDir();

    // The parts, for tests and benchmarks that drive one of them directly. The window never
    // uses them: it does not know their types.
    PeerNetwork *network() const { return m_net; }
    FileServer *fileServer() const { return m_fileServer; }
    Downloader *downloader() const { return m_downloader; }
    DownloadQueue *queue() const { return m_queue; }
    const PersistedFiles &persistedFiles() const { return m_files; }
    // Null while discovery is not running.
    Discovery *discovery() const { return m_discovery; }
    LanPeers *lanPeers() const { return m_lan; }

public slots:
    // The copy at a dotted IPv4 address answers again (seen on the network): the downloads that
    // wait for it go on at once.
    void serverSeen(const QByteArray &address);

signals:
    // The outbound connection's state changed; address is the one dialled, for Connecting.
    void connectionStateChanged(ConnectionState state, const QByteArray &address);
    // The outbound connection could not be made or failed; its state is Disconnected by then.
    void connectFailed();
    // A host name typed for Connect names no IPv4 address; reason is the resolver's. The state
    // is Disconnected by then.
    void hostNotFound(const QByteArray &name, const QString &reason);
    // A chat line arrived on any control connection: as it is shown, decoded like its sender's
    // other texts and cut to the shown length.
    void chatReceived(const QString &shownLine);
    // A line for the download log: a download's outcome, a resumed download, a scan that left
    // files out of the catalogue for their names.
    void logLine(const QString &line);
    // A download completed, with its name as the log shows it; one ended for good before it
    // completed, and why. A download stopped for a reason that may pass is retried instead.
    void downloadFinished(const QString &name);
    void downloadFailed(const QString &name, const QString &why);
    // The download's figures and the download bar's range and position.
    void downloadFiguresChanged(const DownloadFigures &figures);
    void downloadProgressChanged(int maximum, int position);
    // This copy's own shared files changed: a file came, went or changed its size, or another
    // folder was set.
    void ownFilesChanged();

private:
    void openListeners(const SessionOptions &options);
    void wireParts();
    void updateDiscovery();
    void startDiscovery();
    void stopDiscovery();
    void announceOwnList();
    void takeOwnShare(const OwnShare &own);
    void resolveAndConnect(const QByteArray &name);
    void takeLookup(quint64 lookup, const QByteArray &name, const QList<QHostAddress> &addresses,
                    const QString &error);
    QByteArray shownOwnAddress() const;

    MessageDisplay *m_display;
    QByteArray m_hostAddress;
    QString m_defaultDownDir;
    PersistedFiles m_files;
    PeerSettings m_settings;
    PeerNetwork *m_net = nullptr;
    FileServer *m_fileServer = nullptr;
    Downloader *m_downloader = nullptr;
    DownloadQueue *m_queue = nullptr;
    RowListModel *m_searchRows = nullptr;
    LiveSearch *m_liveSearch = nullptr;
    bool m_discoveryAllowed = false;
    quint16 m_discoveryPort = kDiscoveryPort;
    QString m_localAddress;
    bool m_started = false;
    quint32 m_listVersion = 0;
    Discovery *m_discovery = nullptr;
    LanPeers *m_lan = nullptr;
    ShareWatcher *m_shareWatcher = nullptr;
    SessionOptions::HostLookup m_hostLookup;
    quint64 m_lookups = 0; // host name look-ups begun; only the last one counts
    bool m_resolving = false;
    // The last line said about files left unannounced, per folder, so it is said once.
    QString m_leftOutShare;
    QString m_leftOutDown;
};
