#include "share/sharewatcher.h"

#include "share/fileentry.h"

#include <QFile>
#include <QMutexLocker>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>

#include <array>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Every change to a folder's list of files or to a file's bytes; a watched folder that goes
// away or moves counts too.
constexpr uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF |
                                    IN_MOVE_SELF | IN_ONLYDIR;
// What one read of the event queue takes; the queue is read until it is empty.
constexpr std::size_t kEventBufferBytes = 16384;

} // namespace

ShareWatcher::ShareWatcher(QObject *parent) : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &ShareWatcher::startScan);
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify >= 0) {
        m_notifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &ShareWatcher::readEvents);
        m_eventPause.setSingleShot(true);
        m_eventPause.setInterval(kEventPauseMs);
        connect(&m_eventPause, &QTimer::timeout, this, [this] {
            m_notifier->setEnabled(true);
            readEvents();
        });
    }
    m_thread = new QThread(this);
    m_worker = new QObject;
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

ShareWatcher::~ShareWatcher()
{
    m_cancel = true;
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    if (m_inotify >= 0)
        ::close(m_inotify);
}

void ShareWatcher::setFolders(const QString &shareDir, const QString &downDir,
                              const QByteArray &hostAddress)
{
    const Request request{shareDir, downDir, hostAddress};
    if (request.shareDir == m_request.shareDir && request.downDir == m_request.downDir &&
        request.hostAddress == m_request.hostAddress)
        return;
    m_request = request;
    ++m_folderGeneration;
    // What a scan under way finds is of no use any more.
    if (m_scanning)
        m_cancel = true;
    // A folder typed letter by letter is scanned once the typing pauses.
    m_settle.start();
}

OwnShare ShareWatcher::scanNow()
{
    // A scan under way on the other thread would only bring the same again, later.
    ++m_folderGeneration;
    if (m_scanning)
        m_cancel = true;
    m_settle.stop();
    const OwnShare own = scan(m_request, nullptr);
    // Watched before this returns, so that no change after it goes unseen; what changed while
    // the scan ran is caught by one more scan soon.
    if (watchFolders(own.share.folders + own.down.folders))
        rescanSoon();
    return own;
}

void ShareWatcher::rescanSoon()
{
    if (!m_settle.isActive())
        m_settle.start();
}

OwnShare ShareWatcher::scan(const Request &request, const std::atomic<bool> *cancel)
{
    OwnShare own;
    own.share = scanShareTree(request.shareDir, request.hostAddress, kMaxShareDepth, cancel);
    own.down = scanShareTree(request.downDir, request.hostAddress, 0, cancel);
    return own;
}

void ShareWatcher::startScan()
{
    if (m_scanning) {
        m_again = true;
        return;
    }
    m_scanning = true;
    m_again = false;
    const Request request = m_request;
    const quint64 generation = m_folderGeneration;
    QMetaObject::invokeMethod(m_worker, [this, request, generation] {
        m_cancel = false;
        const OwnShare own = scan(request, &m_cancel);
        const bool newFolders = !m_cancel && watchFolders(own.share.folders + own.down.folders);
        // Back on the GUI thread; dropped unread should the watcher be gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, generation, own, newFolders] {
                // A file put into a new folder before its watch was in place: found by the
                // next scan.
                if (newFolders)
                    rescanSoon();
                takeScan(generation, own);
            },
            Qt::QueuedConnection);
    });
}

void ShareWatcher::takeScan(quint64 folderGeneration, const OwnShare &own)
{
    m_scanning = false;
    if (m_again)
        startScan();
    if (folderGeneration == m_folderGeneration)
        emit scanned(own);
}

void ShareWatcher::readEvents()
{
    alignas(inotify_event) std::array<char, kEventBufferBytes> buffer;
    bool changed = false;
    bool any = false;
    ssize_t got = 0;
    while ((got = ::read(m_inotify, buffer.data(), buffer.size())) > 0) {
        any = true;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer.data() + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            // A download under way writes its partial file chunk after chunk: nothing anyone
            // can fetch changes until it takes its name.
            // The name is padded with NUL bytes: it ends at the first.
            if (event->len > 0 && isPartialFileName(QByteArrayView(
                                      &event->name[0], qstrnlen(event->name, event->len))))
                continue;
            changed = true;
        }
    }
    if (changed)
        rescanSoon();
    if (any) {
        m_notifier->setEnabled(false);
        m_eventPause.start();
    }
}

bool ShareWatcher::watchFolders(const QStringList &folders)
{
    if (m_inotify < 0)
        return false;
    const QMutexLocker lock(&m_watchLock);
    bool added = false;
    const QSet<QString> wanted(folders.cbegin(), folders.cend());
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        ::inotify_rm_watch(m_inotify, it.value());
        it = m_watches.erase(it);
    }
    // Added again each time: a folder removed and made anew under the same name lost its watch
    // with the old folder, and adding a watch that is there already changes nothing.
    for (const QString &folder : folders) {
        // A folder that cannot be watched (the system's limit on watches reached) is still
        // scanned with the others whenever a watched one changes.
        const int watch =
            ::inotify_add_watch(m_inotify, QFile::encodeName(folder).constData(), kWatchedEvents);
        if (watch >= 0) {
            added = added || m_watches.value(folder, -1) != watch;
            m_watches.insert(folder, watch);
        } else {
            m_watches.remove(folder);
        }
    }
    return added;
}
