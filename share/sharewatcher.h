#pragma once

#include "share/sharescan.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>

class QSocketNotifier;
class QThread;

// What this copy shares: the shared folder with its subfolders and the download folder's own
// files, as one scan found them.
struct OwnShare
{
    ShareTree share;
    ShareTree down;
};

// Keeps this copy's own files up to date with its two folders. Owns a kernel watch (inotify) on
// the shared folder, each subfolder the scan walked and the download folder, and a thread of its
// own on which every scan runs, so that the scan of a large folder never holds up the event loop.
// Any change in a watched folder (a file added, removed, renamed or written to) starts a scan
// kSettleMs later; changes meanwhile fold into that one scan, and a scan asked for while one
// runs follows it. Runs on the GUI thread; the scan thread touches nothing of it but the
// watch descriptor. Signal: scanned(own) after each scan that was not overtaken by newer
// folders, with what it found.
class ShareWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSettleMs = 600;
    // After reading the kernel's events the watcher looks again only this much later: a
    // download writes its partial file chunk after chunk and renames it, and every one of those
    // events woke the event loop to be read and passed over, four for each small file of a
    // queue. Meanwhile events wait in the kernel, where the same one repeated is kept once.
    static constexpr int kEventPauseMs = 100;

    explicit ShareWatcher(QObject *parent = nullptr);
    ~ShareWatcher() override;

    // The folders and the address the entries carry; when any of them changed, scans on the scan
    // thread kSettleMs later (a folder typed letter by letter is scanned once).
    void setFolders(const QString &shareDir, const QString &downDir, const QByteArray &hostAddress);
    // The scan on the calling thread, for the start of the program, which lists the own files
    // before anything else happens; the folders it walked are watched from then on.
    OwnShare scanNow();
    // A scan soon, as after a change.
    void rescanSoon();

signals:
    void scanned(const OwnShare &own);

private:
    struct Request
    {
        QString shareDir;
        QString downDir;
        QByteArray hostAddress;
    };

    static OwnShare scan(const Request &request, const std::atomic<bool> *cancel);
    void startScan();
    void readEvents();
    // Watches exactly these folders from now on; true when one was not watched before.
    bool watchFolders(const QStringList &folders);
    void takeScan(quint64 folderGeneration, const OwnShare &own);

    Request m_request;
    int m_inotify = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_settle;
    QTimer m_eventPause;
    QThread *m_thread = nullptr;
    QObject *m_worker = nullptr; // lives on m_thread
    // Set when the scan under way is of folders no longer wanted, or the watcher is going.
    std::atomic<bool> m_cancel{false};
    quint64 m_folderGeneration = 0;
    // Watched folders and their watch numbers, from either thread under the lock.
    QMutex m_watchLock;
    QHash<QString, int> m_watches;
    bool m_scanning = false;
    bool m_again = false;
};
