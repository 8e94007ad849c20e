/*
 * Builds and joins the peer network, file server, downloader, download queue, share watcher,
 * search and LAN discovery, and offers them to the window as one object. The constructor wires the
 * parts and opens the ports; start() then loads the saved lists and settings, scans the shared
 * folders and lets discovery begin; stop() writes the lists and settings back. Every change of
 * settings passes through setSettings(), which hands it to each part concerned. Own files flow
 * from the share watcher through takeOwnShare() into the catalogue, and a change there raises the
 * list version announced on the LAN.
 */
#include "session/mornetsession.h"

#include "core/bytetext.h"
#include "core/exceptionguard.h"
#include "core/laterdisplay.h"
#include "core/mornerror.h"
#include "core/rowlistmodel.h"
#include "core/textorigins.h"
#include "net/controlclient.h"
#include "net/controlmessage.h"
#include "net/discovery.h"
#include "net/lanpeers.h"
#include "net/peernetwork.h"
#include "session/livesearch.h"
#include "sock/dottedaddress.h"
#include "sock/socketerrors.h"
#include "share/hostaddress.h"
#include "share/sharescan.h"
#include "share/sharewatcher.h"
#include "transfer/downloader.h"
#include "transfer/downloadqueue.h"
#include "transfer/fileserver.h"
#include "transfer/partialfile.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QRandomGenerator>

namespace {

// What the setting fields hold before the settings file has been read: nothing at all.
PeerSettings unreadSettings()
{
    PeerSettings settings;
    settings.id.clear();
    settings.maxClient.clear();
    settings.maxUpSpeed.clear();
    settings.maxDownSpeed.clear();
    return settings;
}

} // namespace

MornetSession::MornetSession(const SessionOptions &options, QObject *parent)
    : QObject(parent),
      m_display(options.display),
      m_hostAddress(options.hostAddress),
      m_defaultDownDir(options.defaultDownloadFolder),
      m_files(ProgramPaths(options.programPath)),
      m_discoveryAllowed(options.discovery),
      m_discoveryPort(options.discoveryPort),
      m_localAddress(options.localAddress),
      m_listVersion(QRandomGenerator::global()->generate()),
      m_hostLookup(options.hostLookup)
{
    Q_ASSERT(m_display);
    // The network comes first because the search rows, the live search and the downloader are all
    // given its text origins or its lists below.
    m_net = new PeerNetwork(*m_display, this);
    m_fileServer = new FileServer(m_display, this);
    m_downloader = new Downloader(m_display, this);
    m_queue = new DownloadQueue(m_downloader, m_display, this);
    m_searchRows = new RowListModel(this);
    m_shareWatcher = new ShareWatcher(this);
    // A peer's texts are shown in the encoding its other texts were in, wherever they show.
    m_searchRows->setShownBy(m_net->textOrigins(), &TextOrigins::entryOrigin);
    m_liveSearch = new LiveSearch(m_net, m_searchRows, this);
    m_downloader->setTextOrigins(m_net->textOrigins());

    ControlClient *client = m_net->clientSocket();
    client->setPort(options.dialControlPort);
    if (!options.localAddress.isEmpty())
        client->setLocalAddress(QHostAddress(options.localAddress));
    m_queue->setPort(options.dialFilePort);
    // Signals are connected before the ports open, so a failure to accept already has its handler.
    // The empty settings are applied while m_started is false, so they cannot start discovery.
    wireParts();
    setSettings(unreadSettings());
    openListeners(options);
}

MornetSession::~MornetSession()
{
    // Connections close with the session without running any handler; the LAN hears bye.
    stopDiscovery();
    // Users go before what they use: the live search holds pointers to the network, and the queue
    // holds one to the downloader. Left to the QObject base, these parts would be deleted only
    // after this class's own members were gone.
    delete m_shareWatcher;
    delete m_liveSearch;
    delete m_queue;
    delete m_downloader;
    delete m_fileServer;
    delete m_net;
}

void MornetSession::wireParts()
{
    // The guard keeps an exception thrown by the handler from travelling back into the signal that
    // called it.
    connect(m_downloader, &Downloader::nextDownRequested, this,
            [this] { guarded(*m_display, [this] { StartNextDown(); }); });
    // What the parts report leaves through the session, so the window knows no part.
    connect(m_net, &PeerNetwork::stateChanged, this, &MornetSession::connectionStateChanged);
    connect(m_net, &PeerNetwork::connectFailed, this, &MornetSession::connectFailed);
    // The line is decoded right here because shownChatLine() is valid only while chatReceived is
    // being handled. Passed on as bytes and decoded later, it could be shown in the encoding of
    // another copy.
    connect(m_net, &PeerNetwork::chatReceived, this,
            [this](const QByteArray &line) { emit chatReceived(m_net->shownChatLine(line)); });
    connect(m_downloader, &Downloader::logLine, this, &MornetSession::logLine);
    connect(m_downloader, &Downloader::downloadFinished, this, &MornetSession::downloadFinished);
    connect(m_downloader, &Downloader::downloadFailed, this, &MornetSession::downloadFailed);
    connect(m_downloader, &Downloader::figuresChanged, this,
            &MornetSession::downloadFiguresChanged);
    connect(m_downloader, &Downloader::progressChanged, this,
            &MornetSession::downloadProgressChanged);
    // A port that cannot take connections says so once; it keeps trying by itself and simply
    // answers again, so nothing is said then. Shown after the socket event has been handled.
    const auto acceptFailed = [this](QAbstractSocket::SocketError error) {
        LaterDisplay(this, m_display).showException(acceptErrorMessage(error));
    };
    connect(m_net->controlServer(), &ControlServer::acceptFailing, this, acceptFailed);
    // The session listens to its own signal, so whatever emits ownFilesChanged also gets the new
    // list announced.
    connect(this, &MornetSession::ownFilesChanged, this, &MornetSession::announceOwnList);
    connect(m_shareWatcher, &ShareWatcher::scanned, this,
            [this](const OwnShare &own) { guarded(*m_display, [&] { takeOwnShare(own); }); });
    connect(m_fileServer, &FileServer::acceptFailing, this, acceptFailed);
}

void MornetSession::openListeners(const SessionOptions &options)
{
    m_net->controlServer()->listen(options.controlPort);
    // A file port that cannot be bound throws. As this runs in the constructor, the caller then
    // gets no session at all.
    if (!m_fileServer->listen(options.filePort))
        throw MornetError(bindErrorMessage(m_fileServer->serverError()));
}

quint16 MornetSession::controlPort() const
{
    return m_net->controlServer()->port();
}

quint16 MornetSession::filePort() const
{
    return m_fileServer->port();
}

void MornetSession::start()
{
    // The order matters. Settings are applied before the stale partial files are looked for,
    // because downloadFolder() reads them. The scan comes before m_started is set, so that
    // discovery, held back until then, announces the real file count from its first message.
    m_net->servers()->setRows(m_files.loadServerList(PeerNetwork::kMaxServerRows));
    m_net->allPeers()->setRows(m_files.loadPeerList(PeerNetwork::kMaxAllPeerRows));
    PeerSettings settings = m_files.readSettings();
    m_files.applyDefaultDirectories(settings);
    setSettings(settings);
    // Downloads left unfinished for weeks will not be finished: their bytes go.
    PartialFile::removeStale(downloadFolder());
    ScanShareDir();
    m_started = true;
    updateDiscovery();
    // m_lan is null when discovery is switched off or its port could not be opened.
    if (m_lan)
        m_lan->probeRemembered(m_net->servers()->rows(), m_net->allPeers()->rows());
}

void MornetSession::updateDiscovery()
{
    // Only the exact value "0" turns discovery off; an empty or any other value leaves it on.
    // Before start() it stays off whatever the setting says.
    const bool wanted = m_discoveryAllowed && m_started && m_settings.discovery != "0";
    // Called on every change of settings, so it acts only when the wanted state and the present
    // one differ. After a failed start m_discovery is null again, and the next change of settings
    // makes another attempt.
    if (wanted && !m_discovery)
        startDiscovery();
    else if (!wanted && m_discovery)
        stopDiscovery();
}

void MornetSession::startDiscovery()
{
    m_discovery = new Discovery(m_discoveryPort, this);
    // The port numbers, name and file count are set before start(), so nothing goes out without
    // them. m_discovery must already be assigned, as announceOwnList() sends nothing when it is
    // null.
    announceOwnList();
    if (!m_discovery->start()) {
        emit logLine(QStringLiteral("Copies on the LAN are not looked for: UDP port %1: %2")
                         .arg(m_discoveryPort)
                         .arg(m_discovery->errorString()));
        delete std::exchange(m_discovery, nullptr);
        return;
    }
    m_lan = new LanPeers(*m_net, *m_discovery, this);
    if (!m_localAddress.isEmpty())
        m_lan->setLocalAddress(QHostAddress(m_localAddress));
    // Rows of a copy that left leave the search results too: they cannot be downloaded.
    connect(m_lan, &LanPeers::rowsGone, this, [this](const QList<QByteArray> &rows) {
        // Every result equal to a gone row is removed here, however often it is listed, whereas
        // LiveSearch removes only as many as the catalogue lost. The set makes the test one hash
        // look-up for each result.
        const QSet<QByteArray> gone(rows.cbegin(), rows.cend());
        m_searchRows->removeWhere([&](const QByteArray &row) { return gone.contains(row); });
    });
    // A copy heard anew (come back, or started again) answers: downloads waiting for it go on.
    connect(m_lan, &LanPeers::fetched, this,
            [this](const QHostAddress &address) { serverSeen(address.toString().toLatin1()); });
}

void MornetSession::stopDiscovery()
{
    // LanPeers was built on a reference to the Discovery object and so goes first. Both pointers
    // may be null, which makes this fine to call when discovery never ran.
    delete std::exchange(m_lan, nullptr);
    delete std::exchange(m_discovery, nullptr);
}

void MornetSession::announceOwnList()
{
    // The version rises even while discovery is off, so a list changed in the meantime is not
    // announced later under a number already used for the old one. The count starts at a random
    // value, so a restarted session is unlikely to resume at a number it announced before.
    ++m_listVersion;
    if (!m_discovery)
        return;
    Discovery::Self self;
    self.controlPort = controlPort();
    self.filePort = filePort();
    self.name = m_settings.id;
    self.listVersion = m_listVersion;
    // Only files that info blocks carry are counted; those whose names cannot go on the wire are
    // not in ownFiles().
    self.fileCount = quint32(m_net->ownFiles().size());
    m_discovery->setSelf(self);
}

bool MornetSession::stop()
{
    // The three files are independent: one that cannot be written (a list file replaced by a
    // folder, say) must not cost the user the other two, so every step runs and every failure
    // is shown on its own.
    bool saved = true;
    // failed starts as true and is cleared only once save() has returned, so an exception caught
    // by the guard leaves it set. If the second of the three steps throws, the third still runs
    // and the result is false.
    const auto step = [&](const auto &save) {
        bool failed = true;
        guarded(*m_display, [&] {
            save();
            failed = false;
        });
        saved = saved && !failed;
    };
    step([&] { m_files.saveServerList(m_net->servers()->rows()); });
    step([&] { m_files.savePeerList(m_net->allPeers()->rows()); });
    step([&] { m_files.writeSettings(m_settings); });
    return saved;
}

void MornetSession::setSettings(const PeerSettings &settings)
{
    // Stored first, because downloadFolder() and updateDiscovery() below read m_settings and not
    // the parameter.
    m_settings = settings;
    // The settings keep their bytes; the folders on this system are named by their shown form,
    // so a folder written in code page 949 on Windows is the folder of that name here.
    const QString shareDir = decodeText(settings.shareDir);
    const QString downDir = decodeText(settings.downDir);
    m_net->setPeerName(settings.id);
    m_fileServer->setFolders(shareDir, downDir);
    // Only the folder set is offered to others; the default one merely receives downloads.
    m_downloader->setDownloadFolder(downloadFolder(), downDir.isEmpty());
    m_shareWatcher->setFolders(shareDir, downDir, shownOwnAddress());
    updateDiscovery();
    if (m_discovery) {
        // The present announcement is copied and only its name replaced. The list version stays as
        // it was, since renaming this copy does not change its files.
        Discovery::Self self = m_discovery->self();
        self.name = settings.id;
        m_discovery->setSelf(self);
    }
}

QString MornetSession::downloadFolder() const
{
    const QString downDir = decodeText(m_settings.downDir);
    return downDir.isEmpty() ? m_defaultDownDir : downDir;
}

void MornetSession::setSetting(QByteArray PeerSettings::*setting, const QByteArray &value)
{
    // Setting the value already held does nothing, so folders are not handed out again and
    // discovery is not touched.
    if (m_settings.*setting == value)
        return;
    // The change is made on a copy and goes through setSettings(), so no part is left with the old
    // value.
    PeerSettings settings = m_settings;
    settings.*setting = value;
    setSettings(settings);
}

const RowListModel *MornetSession::serverRows() const
{
    return m_net->servers();
}

const RowListModel *MornetSession::onlineRows() const
{
    return m_net->online();
}

const RowListModel *MornetSession::allPeerRows() const
{
    return m_net->allPeers();
}

const RowListModel *MornetSession::fileRows() const
{
    return m_net->files();
}

const RowListModel *MornetSession::reservedRows() const
{
    return m_queue->reserved();
}

const RowListModel *MornetSession::fileClientRows() const
{
    return m_fileServer->clients();
}

const DownloadFigures &MornetSession::downloadFigures() const
{
    return m_downloader->figures();
}

const DownloadItems *MornetSession::downloadItems() const
{
    return m_queue->items();
}

const UploadRows *MornetSession::uploadRows() const
{
    return m_fileServer->uploads();
}

bool MornetSession::connectClick(const QByteArray &serverAddress)
{
    // A look-up under way is forgotten: this click is the one that counts.
    ++m_lookups;
    const bool wasResolving = std::exchange(m_resolving, false);
    // A host name is looked up only while nothing is connected. When connected the click means
    // disconnect, whatever text was given, and that is left to PeerNetwork, as is a dotted
    // address.
    if (!m_net->clientSocket()->isConnected() && dottedIpv4(serverAddress).isNull() &&
        isHostName(serverAddress)) {
        resolveAndConnect(serverAddress);
        // True says here that a look-up has begun, not that the name exists; a failure comes later
        // as hostNotFound.
        return true;
    }
    // The window was told Resolving for the look-up now dropped, and its answer will be ignored.
    // This ends that state before PeerNetwork reports states of its own.
    if (wasResolving)
        emit connectionStateChanged(ConnectionState::Disconnected, serverAddress);
    return m_net->connectClick(serverAddress);
}

void MornetSession::disconnectClick()
{
    // Raising the counter makes a late answer stale, so a look-up cannot open a connection after
    // the user has disconnected.
    ++m_lookups;
    if (std::exchange(m_resolving, false))
        emit connectionStateChanged(ConnectionState::Disconnected, {});
    m_net->disconnectClick();
}

void MornetSession::resolveAndConnect(const QByteArray &name)
{
    // The name joins the server list before the answer is known, so it is kept even when the
    // look-up fails.
    m_net->AddServer(name);
    m_resolving = true;
    emit connectionStateChanged(ConnectionState::Resolving, name);
    // The number is copied into the callback as a ticket. A look-up begun at 4 is stale once
    // another click has made the counter 5, and takeLookup() drops its answer.
    const quint64 lookup = m_lookups;
    const SessionOptions::LookupDone done =
        [this, lookup, name](const QList<QHostAddress> &addresses, const QString &error) {
            guarded(*m_display, [&] { takeLookup(lookup, name, addresses, error); });
        };
    const QString shown = QString::fromLatin1(name);
    if (m_hostLookup) {
        // A look-up given in the options replaces the system's. Both end in the same callback, so
        // what follows does not depend on which was used.
        m_hostLookup(shown, this, done);
        return;
    }
    // With this as the context object, Qt delivers the result in this object's thread and drops it
    // if the session has been destroyed. An empty error text stands for success.
    QHostInfo::lookupHost(shown, this, [done](const QHostInfo &info) {
        done(info.addresses(), info.error() == QHostInfo::NoError ? QString() : info.errorString());
    });
}

void MornetSession::takeLookup(quint64 lookup, const QByteArray &name,
                               const QList<QHostAddress> &addresses, const QString &error)
{
    // An answer counts only if no click came after its look-up and none was taken for it already.
    if (lookup != m_lookups || !m_resolving)
        return;
    m_resolving = false;
    for (const QHostAddress &address : addresses) {
        // The first IPv4 address is dialled and the rest are not tried. An answer of one IPv6 and
        // two IPv4 addresses dials the second entry.
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            m_net->connectClick(dottedAddress(address));
            return;
        }
    }
    emit connectionStateChanged(ConnectionState::Disconnected, name);
    // The error is empty when the look-up itself succeeded but brought no IPv4 address, so that
    // reason is supplied here. The state is already Disconnected when the signal arrives.
    emit hostNotFound(name, error.isEmpty() ? QStringLiteral("it has no IPv4 address") : error);
}

void MornetSession::downSearchRow(int row)
{
    // A row outside the results, such as -1 for no selection, is still passed to the queue, as no
    // entry, and the queue decides what to do with it.
    m_queue->downCommand(row < 0 || row >= m_searchRows->count()
                             ? std::nullopt
                             : std::optional<QByteArray>(m_searchRows->row(row)));
}

void MornetSession::cancelReservation(int row)
{
    m_queue->cancelReservation(row);
}

void MornetSession::removeDownloadItem(int row)
{
    m_queue->items()->removeAt(row);
}

void MornetSession::removeFinishedDownloads()
{
    m_queue->items()->removeFinished();
}

void MornetSession::deleteServer(int row)
{
    m_net->servers()->removeAt(row);
}

void MornetSession::deletePeer(int row)
{
    // The live search hears of the removal through the model and drops its remembered names, so
    // results from that address may lose theirs. The saved peer list follows at stop().
    m_net->allPeers()->removeAt(row);
}

int MornetSession::search(const QString &text)
{
    return m_liveSearch->run(text);
}

const SearchResults *MornetSession::searchTable() const
{
    return m_liveSearch->table();
}

std::optional<QByteArray> MornetSession::sendChatToServer(const QByteArray &text)
{
    // Empty when nothing was sent, so the caller shows a line only for a message that left. The
    // returned line is built from the same name and text as the one sent.
    if (!m_net->sendChatToServer(m_settings.id, text))
        return std::nullopt;
    return chatLine(m_settings.id, text);
}

std::optional<QByteArray> MornetSession::sendChatToOnline(int onlineRow, const QByteArray &text)
{
    // The index refers to the online list as it is now; with no peer at that row nothing is sent
    // and the result is empty.
    if (!m_net->sendChatToOnline(onlineRow, m_settings.id, text))
        return std::nullopt;
    return chatLine(m_settings.id, text);
}

void MornetSession::StartNextDown()
{
    m_queue->StartNextDown();
}

void MornetSession::setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds last)
{
    m_queue->setRetryDelays(first, last);
}

void MornetSession::serverSeen(const QByteArray &address)
{
    // Also reached when LanPeers has fetched from a copy, with the address in text form, so both
    // routes wake waiting downloads alike.
    m_queue->serverSeen(address);
}

void MornetSession::ScanShareDir()
{
    // Takes the result of an immediate scan through the same path as the watcher's own scans. No
    // guard is put round it here, so an exception reaches the caller, such as start().
    takeOwnShare(m_shareWatcher->scanNow());
}

QByteArray MornetSession::shownOwnAddress() const
{
    // An address given in the options takes precedence over the one found for this host.
    return m_hostAddress.isEmpty() ? thisHostAddress() : m_hostAddress;
}

void MornetSession::takeOwnShare(const OwnShare &own)
{
    // The rows of both folders are joined and replace the earlier set as a whole, so one call must
    // carry everything. Passing only one folder's files would drop the other's from the catalogue.
    const bool changed = m_net->setOwnFiles(own.share.announced + own.down.announced,
                                            own.share.unannounced + own.down.unannounced);
    // Files the user put in a shared folder and peers will not see: said where the user looks,
    // once for each set of such files.
    const auto report = [this](const QString &folder, const ShareTree &tree, QString &said) {
        const QString line = leftOutLine(folder, tree.leftOutNames);
        if (line == said)
            return;
        // said refers to the member kept for that folder. An empty line is remembered too, though
        // not shown: if a file is left out, then renamed, then left out again, the second time is
        // reported as well.
        said = line;
        if (line.isEmpty())
            return;
        printReport(line);
        emit logLine(line);
    };
    report(decodeText(m_settings.shareDir), own.share, m_leftOutShare);
    report(decodeText(m_settings.downDir), own.down, m_leftOutDown);
    // Emitted only for a real change, since each emission raises the list version. A repeated scan
    // that finds the same files announces nothing.
    if (changed)
        emit ownFilesChanged();
}
