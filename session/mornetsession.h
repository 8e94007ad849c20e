#pragma once

#include "core/peersettings.h"
#include "core/persistedfiles.h"
#include "net/controlserver.h"
#include "transfer/fileprotocol.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class Downloader;
class DownloadQueue;
class FileServer;
class MessageDisplay;
class PeerNetwork;
class RowListModel;

// What a session needs from outside: where the program file lies (its settings and lists lie
// beside it), the ports to listen on, and how to tell the user things.
struct SessionOptions
{
    QString programPath;
    quint16 controlPort = kControlPort;
    quint16 filePort = FileProtocol::kPort;
    MessageDisplay *display = nullptr;
    // For tests that run several copies on one machine: the ports other copies are dialled on,
    // the local address this copy dials from, and the address its own file entries carry.
    quint16 dialControlPort = kControlPort;
    quint16 dialFilePort = FileProtocol::kPort;
    QString localAddress;   // empty: the system chooses
    QByteArray hostAddress; // empty: this host's address
};

// One running copy of the program without its window. Owns the peer network, the file server,
// the downloader, the download queue, the persisted files, the settings as a value and the
// search results, and wires them together in one place: what the downloader writes is never
// served, a finished download starts the next reserved one, the settings reach the parts that
// use them. The socket handlers with the system's names live on the parts that own the sockets;
// StartNextDown and ScanShareDir live here. Runs on the GUI thread and knows no widget: a window
// binds its views to the models here and pushes what the user types into setSettings().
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
    // folder into the catalogue. A failing step throws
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
    // next request served and the next download.
    void setSettings(const PeerSettings &settings);

    PeerNetwork *network() const { return m_net; }
    FileServer *fileServer() const { return m_fileServer; }
    Downloader *downloader() const { return m_downloader; }
    DownloadQueue *queue() const { return m_queue; }
    RowListModel *searchResults() const { return m_searchRows; }
    const PersistedFiles &persistedFiles() const { return m_files; }

    // Fills the search results from the catalogue; returns how many rows matched.
    int search(const QString &text);
    // Sends a chat line with this copy's name to the server, or to the peer on that row of the
    // online list. Returns the line as shown, or nothing when there was no connection to send on.
    std::optional<QByteArray> sendChatToServer(const QByteArray &text);
    std::optional<QByteArray> sendChatToOnline(int onlineRow, const QByteArray &text);

    void StartNextDown();
    void ScanShareDir(const QString &directory);

signals:
    // A line for the window's log: a scan that found files it cannot announce for their names.
    void logLine(const QString &line);

private:
    void openListeners(const SessionOptions &options);
    void wireParts();

    MessageDisplay *m_display;
    QByteArray m_hostAddress;
    PersistedFiles m_files;
    PeerSettings m_settings;
    PeerNetwork *m_net = nullptr;
    FileServer *m_fileServer = nullptr;
    Downloader *m_downloader = nullptr;
    DownloadQueue *m_queue = nullptr;
    RowListModel *m_searchRows = nullptr;
};
