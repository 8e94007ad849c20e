#include "transfer/partialfile.h"

#include "core/bytetext.h"
#include "transfer/fileprotocol.h"
#include "share/fileentry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <optional>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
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

// The first line of a record: a record of another form is not trusted, its partial not resumed.
constexpr char kRecordTag[] = "mornet partial 1";
constexpr qsizetype kRecordLines = 4;

// The record, one field a line. The path is written in hexadecimal: a peer's path may hold any
// byte but "#", line ends included.
QByteArray recordText(const PartialOrigin &origin)
{
    return QByteArray(kRecordTag) + '\n' + origin.address + '\n' + QByteArray::number(origin.size) +
           '\n' + origin.path.toHex() + '\n';
}

std::optional<PartialOrigin> parseRecord(const QByteArray &text)
{
    if (!text.endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    if (lines.size() != kRecordLines || lines[0] != kRecordTag)
        return std::nullopt;
    bool ok = false;
    const qint64 size = lines[2].toLongLong(&ok);
    if (!ok || size < 0)
        return std::nullopt;
    return PartialOrigin{lines[1], QByteArray::fromHex(lines[3]), size};
}

// Reads the record at path; nothing for a link, a file too large to be one, or a bad one.
std::optional<PartialOrigin> readRecord(const QString &path)
{
    const int fd = ::open(osPath(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray text(PartialFile::kRecordLimit, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, text.data() + got, size_t(text.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || (got += n) == text.size())
            break;
    }
    ::close(fd);
    if (got >= text.size())
        return std::nullopt;
    text.truncate(got);
    return parseRecord(text);
}

// The name on disk: the announced name as it is shown, in UTF-8.
QByteArray localName(const QByteArray &name)
{
    return decodeText(name).toUtf8();
}

QString localPath(const QString &folder, const QByteArray &utf8Name)
{
    return folder + u'/' + QString::fromUtf8(utf8Name);
}

bool isOlderThan(const QFileInfo &info, const QDateTime &limit)
{
    return info.lastModified() < limit;
}

} // namespace

PartialFile::PartialFile(const QString &folder, const QByteArray &name)
{
    const QByteArray local = localName(name);
    m_targetPath = localPath(folder, local);
    m_partialPath = localPath(folder, partialFileName(local));
    m_recordPath = localPath(folder, partialInfoFileName(local));
}

PartialFile::~PartialFile()
{
    closeFile();
}

bool PartialFile::open(const PartialOrigin &origin)
{
    discard();
    if (origin.size > 0 && readRecord(m_recordPath) == origin && resume(origin))
        return true;
    return create(origin);
}

bool PartialFile::resume(const PartialOrigin &origin)
{
    const QFileInfo target(m_targetPath);
    if (target.isDir() && !target.isSymLink())
        return false;
    // O_NOFOLLOW: a link planted under the partial name is not written through.
    const int fd = ::open(osPath(m_partialPath).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > origin.size ||
        ::lseek(fd, 0, SEEK_END) != info.st_size) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_created = true;
    m_size = info.st_size;
    m_resumedAt = info.st_size;
    m_handedToDisk = info.st_size;
    m_onDisk = info.st_size;
    return true;
}

bool PartialFile::create(const PartialOrigin &origin)
{
    discard();
    const QFileInfo target(m_targetPath);
    if (target.isDir() && !target.isSymLink())
        return fail(EISDIR);
    const QByteArray path = osPath(m_partialPath);
    if (::unlink(osPath(m_recordPath).constData()) != 0 && errno != ENOENT)
        return fail(errno);
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        return fail(errno);
    // O_EXCL: a link planted under the partial name since the unlink is not followed.
    m_fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (m_fd < 0)
        return fail(errno);
    m_created = true;
    m_size = 0;
    m_resumedAt = 0;
    m_handedToDisk = 0;
    m_onDisk = 0;
    // A file that comes in one chunk arrives whole or not at all: nothing of it could be resumed,
    // and a queue of small files is spared a second file to make and delete for each.
    if (origin.size > FileProtocol::kChunkLimit && !writeRecord(origin)) {
        const QString why = m_error;
        discard();
        m_error = why;
        return false;
    }
    return true;
}

bool PartialFile::writeRecord(const PartialOrigin &origin)
{
    const int fd = ::open(osPath(m_recordPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          kNewFileMode);
    if (fd < 0)
        return fail(errno);
    const QByteArray text = recordText(origin);
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return fail(error);
        }
        done += n;
    }
    if (::close(fd) != 0)
        return fail(errno);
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
    ::unlink(osPath(m_recordPath).constData());
    syncFolder(QFileInfo(m_targetPath).path());
    return true;
}

void PartialFile::discard()
{
    closeFile();
    if (m_created) {
        ::unlink(osPath(m_partialPath).constData());
        ::unlink(osPath(m_recordPath).constData());
        m_created = false;
    }
}

void PartialFile::discardFrom(const QString &folder, const QByteArray &name,
                              const QByteArray &address)
{
    const PartialFile file(folder, name);
    const std::optional<PartialOrigin> origin = readRecord(file.m_recordPath);
    if (!origin || origin->address != address)
        return;
    ::unlink(osPath(file.m_partialPath).constData());
    ::unlink(osPath(file.m_recordPath).constData());
}

int PartialFile::removeStale(const QString &folder, std::chrono::seconds maxAge)
{
    if (folder.isEmpty())
        return 0;
    const QDateTime limit = QDateTime::currentDateTime().addSecs(-maxAge.count());
    const QDir dir(folder);
    int removed = 0;
    const auto remove = [&](const QString &path) {
        if (::unlink(osPath(path).constData()) == 0)
            ++removed;
    };
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray name = QFile::encodeName(info.fileName());
        if (!isPartialFileName(name))
            continue;
        // A pair goes by the age of its bytes, which are written as the download goes on; a
        // record whose partial file is gone goes by its own age.
        const bool isRecord = name.endsWith(".info");
        const QFileInfo bytes(isRecord ? info.filePath().chopped(qsizetype(sizeof ".info") - 1)
                                       : info.filePath());
        const QFileInfo &judged = isRecord && bytes.exists() ? bytes : info;
        if (isOlderThan(judged, limit))
            remove(info.filePath());
    }
    return removed;
}

bool PartialFile::fail(int error)
{
    m_error = qt_error_string(error);
    return false;
}

void PartialFile::startWriteback()
{
    // Starts writing the new step without waiting, and waits only for bytes more than a window
    // behind, which have had the time of a whole step to reach the disk: a download faster than
    // its disk is paced by it in small waits instead of one long flush at the end. A failure of
    // the disk shows at the flush in commit(), so the results are not needed here.
    constexpr unsigned int kWaitFor =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    ::sync_file_range(m_fd, m_handedToDisk, m_size - m_handedToDisk, SYNC_FILE_RANGE_WRITE);
    m_handedToDisk = m_size;
    const qint64 settled = m_size - kWritebackWindow;
    if (settled > m_onDisk) {
        ::sync_file_range(m_fd, m_onDisk, settled - m_onDisk, kWaitFor);
        m_onDisk = settled;
    }
}

void PartialFile::closeFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
