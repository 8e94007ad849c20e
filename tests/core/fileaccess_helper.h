#pragma once

// Fixtures for file failures that must also happen when the tests run as root, who passes every
// permission check: an ordinary user's view of the file system for this thread, and a limit on
// the size of files the process may write.

#include "core/mornerror.h"

#include <QFile>
#include <QString>

#include <csignal>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

// While it lives, this thread's file accesses are checked as for the user "nobody": setting the
// file-system user id away from 0 also drops the capabilities that let root ignore mode bits,
// and setting it back restores them. Without root nothing needs changing: mode bits apply.
class UnprivilegedFileAccess
{
public:
    static constexpr uid_t kNobodyUser = 65534;
    static constexpr gid_t kNobodyGroup = 65534;

    UnprivilegedFileAccess()
    {
        if (geteuid() != 0)
            return;
        m_changed = true;
        setfsgid(kNobodyGroup);
        setfsuid(kNobodyUser);
        // Both calls return the previous id; an invalid id changes nothing and shows the current.
        m_active =
            setfsuid(uid_t(-1)) == int(kNobodyUser) && setfsgid(gid_t(-1)) == int(kNobodyGroup);
    }

    ~UnprivilegedFileAccess()
    {
        if (!m_changed)
            return;
        setfsuid(0);
        setfsgid(0);
    }

    UnprivilegedFileAccess(const UnprivilegedFileAccess &) = delete;
    UnprivilegedFileAccess &operator=(const UnprivilegedFileAccess &) = delete;

    bool active() const { return m_active || !m_changed; }

private:
    bool m_changed = false;
    bool m_active = false;
};

// While it lives, no file of the process can grow beyond limit bytes: a write past it fails
// (EFBIG) for root as for anyone. The signal the kernel sends for it is ignored meanwhile.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_active = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        rlimit reduced = m_old;
        reduced.rlim_cur = limit;
        m_active = m_active && setrlimit(RLIMIT_FSIZE, &reduced) == 0;
    }

    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool active() const { return m_active; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_active = false;
};

// The message of the MornetError that call throws, or an empty text when it throws none.
template <typename Call>
QString failureOf(Call &&call)
{
    try {
        call();
    } catch (const MornetError &error) {
        return error.message();
    }
    return QString();
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

inline bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

inline constexpr QFileDevice::Permissions kReadOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
    QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
inline constexpr QFileDevice::Permissions kOpenFolder = kReadOnlyFolder | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions kReadableFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
    QFileDevice::ReadOther;
inline constexpr QFileDevice::Permissions kNoAccess = {};

// The bytes of a string literal, zero bytes inside included, without its final zero.
template <qsizetype N>
QByteArray bytes(const char (&literal)[N])
{
    return QByteArray(literal, N - 1);
}
