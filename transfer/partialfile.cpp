#include "transfer/partialfile.h"

#include "share/fileentry.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// New files get the usual permissions, less the user's umask, as any other program would.
constexpr mode_t kNewFileMode = 0666;

QByteArray osPath(const QString &path)
{
    return QFile::encodeName(path);
}

// Makes a rename in the folder durable. A failure here changes nothing the user can act on:
// the rename itself has been done, so it is not reported.
void syncFolder(const QString &folder)
{
    const int fd = ::open(osPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

PartialFile::PartialFile(const QString &folder, const QByteArray &name)
    : m_targetPath(folder + u'/' + QFile::decodeName(name))
    , m_partialPath(folder + u'/' + QFile::decodeName(partialFileName(name)))
{ }

PartialFile::~PartialFile()
{
    discard();
}

bool PartialFile::create()
{
    discard();
    const QFileInfo target(m_targetPath);
    if (target.isDir() && !target.isSymLink())
        return fail(EISDIR);
    const QByteArray path = osPath(m_partialPath);
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        return fail(errno);
    // O_EXCL: a link planted under the partial name since the unlink is not followed.
    m_fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (m_fd < 0)
        return fail(errno);
    m_created = true;
    m_size = 0;
    m_handedToDisk = 0;
    m_onDisk = 0;
    return true;
}

bool PartialFile::write(QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        // A disk that takes part of a write reports why only on the next one, which the loop
        // makes: the reason is never lost.
        if (written < 0)
            return fail(errno);
        if (written == 0)
            return fail(EIO);
        data += written;
        left -= written;
        m_size += written;
    }
    if (m_size - m_handedToDisk >= kWritebackStep)
        startWriteback();
    return true;
}

bool PartialFile::commit()
{
    // Flushed before the rename: after a crash the target holds the old bytes or the new ones,
    // never an empty or half-written file.
    if (::fsync(m_fd) != 0)
        return fail(errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return fail(errno);
    if (::rename(osPath(m_partialPath).constData(), osPath(m_targetPath).constData()) != 0)
        return fail(errno);
    m_created = false;
    syncFolder(QFileInfo(m_targetPath).path());
    return true;
}

void PartialFile::discard()
{
    closeFile();
    if (m_created) {
        ::unlink(osPath(m_partialPath).constData());
        m_created = false;
    }
}

bool PartialFile::fail(int error)
{
    m_error = qt_error_string(error);
    return false;
}

void PartialFile::startWriteback()
{
    // Starts writing the new step and waits for the one before, which has had a whole step's
    // time to reach the disk: a download faster than its disk is paced by it in small waits
    // instead of one long flush at the end. A failure of the disk shows at the flush in
    // commit(), so the results are not needed here.
    constexpr unsigned int kWaitFor
        = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    ::sync_file_range(m_fd, m_handedToDisk, m_size - m_handedToDisk, SYNC_FILE_RANGE_WRITE);
    // A length of 0 would mean "to the end of the file": the first step has nothing to wait for.
    if (m_handedToDisk > m_onDisk)
        ::sync_file_range(m_fd, m_onDisk, m_handedToDisk - m_onDisk, kWaitFor);
    m_onDisk = m_handedToDisk;
    m_handedToDisk = m_size;
}

void PartialFile::closeFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
