#pragma once

// Two ways to make writes fail the way a full disk does, for the downloader tests.

#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

// While it lives, files this process writes cannot grow past the limit: writes beyond it fail
// with "File too large", also for root.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// While it lives, this process can open no further descriptor: what needs one (a file, an
// eventfd, a socket) fails with "Too many open files".
class NoDescriptorLeft
{
public:
    NoDescriptorLeft()
    {
        getrlimit(RLIMIT_NOFILE, &m_old);
        // The lowest free descriptor is the next one given; a limit of it gives none.
        const int lowest = ::dup(0);
        ::close(lowest);
        rlimit limited = m_old;
        limited.rlim_cur = rlim_t(lowest);
        setrlimit(RLIMIT_NOFILE, &limited);
    }
    ~NoDescriptorLeft() { setrlimit(RLIMIT_NOFILE, &m_old); }
    NoDescriptorLeft(const NoDescriptorLeft &) = delete;
    NoDescriptorLeft &operator=(const NoDescriptorLeft &) = delete;

private:
    rlimit m_old{};
};

// A tiny tmpfs over a folder, in a mount namespace of this process's own, so that writes fail
// with "No space left on device" and nothing outside the test sees the mount. The namespace is
// entered once and kept; the mount goes with the object. Needs root (CAP_SYS_ADMIN): when the
// system refuses, mounted() is false and why() says what failed.
class TinyTmpfs
{
public:
    TinyTmpfs(const QString &folder, qint64 bytes) : m_folder(QFile::encodeName(folder))
    {
        if (!enterPrivateNamespace())
            return;
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData()) != 0) {
            m_why = QStringLiteral("mounting a tmpfs failed: %1").arg(reason());
            return;
        }
        m_mounted = true;
    }
    ~TinyTmpfs()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    TinyTmpfs(const TinyTmpfs &) = delete;
    TinyTmpfs &operator=(const TinyTmpfs &) = delete;

    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }

private:
    static QString reason() { return QString::fromLocal8Bit(std::strerror(errno)); }

    bool enterPrivateNamespace()
    {
        static QString failure = [] {
            if (::unshare(CLONE_NEWNS) != 0)
                return QStringLiteral("no private mount namespace: %1").arg(reason());
            // Without this, mounts made here would propagate to the rest of the machine.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return QStringLiteral("cannot make the mounts private: %1").arg(reason());
            return QString();
        }();
        m_why = failure;
        return failure.isEmpty();
    }

    QByteArray m_folder;
    bool m_mounted = false;
    QString m_why;
};
