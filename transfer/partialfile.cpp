#include "transfer/partialfile.h"

#include "core/bytetext.h"
#include "share/fileentry.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <optional>
#include <cstdio>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// New files get the usual permissions, less the user's umask, as any other program would.
constexpr mode_t kNewFileMode = 0666;
// The short names: the front of the name, this mark, and this many hexadecimal digits of a hash
// of the whole name. 64 bits: two names of one folder meet by chance about never, and if they
// did, the record (which names the whole path) keeps their bytes apart.
constexpr char kShortMark = '~';
constexpr qsizetype kHashBytes = 8;
constexpr char kHiddenPrefix = '.';
constexpr char kPartialSuffix[] = ".mornet-part";
constexpr char kRecordSuffix[] = ".mornet-part.info";
constexpr unsigned char kUtf8TrailMask = 0xC0;
constexpr unsigned char kUtf8Trail = 0x80;
// The escape of a name that cannot be shown: "%" and every byte from this one up are written as
// "%" and two upper-case hexadecimal digits.
constexpr char kEscapeMark = '%';
constexpr unsigned char kFirstEscaped = 0x80;

// Makes a rename or a new name in the folder durable. A failure here changes nothing the user
// can act on: the names are there, so it is not reported.
void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool isOlderThan(const QFileInfo &info, const QDateTime &limit)
{
    return info.lastModified() < limit;
}

// The front of name in at most room bytes, not cut inside a UTF-8 character.
QByteArray frontOf(const QByteArray &name, qsizetype room)
{
    qsizetype keep = std::min(room, name.size());
    if (isValidUtf8Text(name)) {
        while (keep > 0 && keep < name.size() &&
               (static_cast<unsigned char>(name[keep]) & kUtf8TrailMask) == kUtf8Trail)
            --keep;
    }
    return name.first(keep);
}

} // namespace

PartialNames partialNamesFor(const QByteArray &localName, qsizetype nameMax)
{
    PartialNames names{partialFileName(localName), partialInfoFileName(localName)};
    if (names.record.size() <= nameMax)
        return names;
    const QByteArray hash =
        QCryptographicHash::hash(localName, QCryptographicHash::Sha256).first(kHashBytes).toHex();
    const qsizetype fixed = 1 + 1 + hash.size() + qsizetype(sizeof kRecordSuffix - 1);
    const QByteArray base = kHiddenPrefix +
                            frontOf(localName, std::max<qsizetype>(nameMax - fixed, 0)) +
                            kShortMark + hash;
    return {base + kPartialSuffix, base + kRecordSuffix};
}

QByteArray escapedName(const QByteArray &name)
{
    QByteArray escaped;
    escaped.reserve(name.size() * 3);
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < kFirstEscaped && c != kEscapeMark) {
            escaped += c;
        } else {
            escaped += kEscapeMark;
            escaped += QByteArray::number(byte, 16).toUpper().rightJustified(2, '0');
        }
    }
    return escaped;
}

QByteArray localNameFor(const QByteArray &announced, const QString &shown, qsizetype nameMax)
{
    // Bytes that no encoding reads are all shown as U+FFFD, so that two such names would share
    // one local name and the second download would replace the first: they are escaped instead.
    if (shown.contains(QChar::ReplacementCharacter) && !isValidUtf8Text(announced)) {
        const QByteArray escaped = escapedName(announced);
        return escaped.size() <= nameMax ? escaped : announced;
    }
    const QByteArray utf8 = shown.toUtf8();
    if (utf8.size() <= nameMax || announced.size() > nameMax)
        return utf8;
    return announced;
}

qsizetype nameLimitOf(const QString &folder)
{
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? qsizetype(limit) : qsizetype(NAME_MAX);
}

PartialFile::PartialFile(const QString &folder, const QByteArray &name)
    : PartialFile(folder, name, decodeText(name))
{}

PartialFile::PartialFile(const QString &folder, const QByteArray &name, const QString &shown)
    : m_folder(QFile::encodeName(folder))
{
    const qsizetype limit = nameLimitOf(folder);
    const QByteArray local = localNameFor(name, shown, limit);
    const PartialNames names = partialNamesFor(local, limit);
    m_target = m_folder + '/' + local;
    m_partial = m_folder + '/' + names.partial;
    m_record = m_folder + '/' + names.record;
}

PartialFile::~PartialFile()
{
    closeFiles();
}

QString PartialFile::targetPath() const
{
    return QFile::decodeName(m_target);
}

QString PartialFile::partialPath() const
{
    return QFile::decodeName(m_partial);
}

QString PartialFile::recordPath() const
{
    return QFile::decodeName(m_record);
}

bool PartialFile::targetIsFolder() const
{
    struct stat info
    {
    };
    return ::lstat(m_target.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PartialFile::open(const PartialOrigin &origin)
{
    return openKept(origin) || create(origin);
}

bool PartialFile::openKept(const PartialOrigin &origin)
{
    discard();
    m_foreignKept = false;
    m_nothingKept = false;
    return origin.size > 0 && resume(origin);
}

bool PartialFile::resume(const PartialOrigin &origin)
{
    using Found = PartialRecord::Found;
    const Found recordFound = PartialRecord::lookAt(m_record);
    const Found partialFound = PartialRecord::lookAt(m_partial);
    // Not trusted, and replaced by create(): said once, so that the user learns why.
    m_foreignKept = recordFound == Found::Foreign || partialFound == Found::Foreign;
    // Most downloads find nothing kept: create() then has nothing to remove first.
    m_nothingKept = recordFound == Found::Nothing && partialFound == Found::Nothing;
    if (recordFound == Found::Nothing)
        return false;
    const std::optional<PartialRecord::Contents> record = PartialRecord::read(m_record);
    if (!record || record->origin != origin || record->length <= 0 || targetIsFolder())
        return false;
    // A link, pipe or second name planted under the partial name is neither opened nor written
    // through.
    const int fd = PartialRecord::openOwnFile(m_partial, O_RDWR);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // Bytes past the recorded length were never flushed: they may be zeros after a power loss.
    const qint64 kept = regular ? std::min<qint64>(info.st_size, record->length) : 0;
    const bool cut = kept > 0 && (info.st_size == kept || ::ftruncate(fd, kept) == 0) &&
                     ::lseek(fd, 0, SEEK_END) == kept;
    int recordFd = cut ? PartialRecord::openForUpdate(m_record) : -1;
    // A record that vouches for more than the file holds would trust whatever is written there
    // next, before it is flushed: it is brought down to what is there first.
    if (recordFd >= 0 && kept < record->length &&
        PartialRecord::updateLength(recordFd, kept) != 0) {
        ::close(recordFd);
        recordFd = -1;
    }
    if (recordFd < 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_recordFd = recordFd;
    m_origin = origin;
    m_created = true;
    m_size = kept;
    m_resumedAt = kept;
    m_recorded = kept;
    m_checkpointFailed = false;
    m_handedToDisk = kept;
    m_onDisk = kept;
    m_sinceCheckpoint.start();
    return true;
}

bool PartialFile::create(const PartialOrigin &origin)
{
    discard();
    if (targetIsFolder())
        return fail(EISDIR);
    // A file that came under either name since the look is not removed, and O_EXCL then fails
    // instead of writing through it.
    if (!std::exchange(m_nothingKept, false)) {
        if (::unlink(m_record.constData()) != 0 && errno != ENOENT)
            return fail(errno);
        if (::unlink(m_partial.constData()) != 0 && errno != ENOENT)
            return fail(errno);
    }
    // O_EXCL: a link planted under the partial name since the unlink is not followed.
    m_fd = ::open(m_partial.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (m_fd < 0)
        return fail(errno);
    m_origin = origin;
    m_created = true;
    m_size = 0;
    m_resumedAt = 0;
    m_recorded = 0;
    m_checkpointFailed = false;
    m_handedToDisk = 0;
    m_onDisk = 0;
    m_sinceCheckpoint.start();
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
    if (m_checkpoint.running) {
        if (!m_checkpoint.done.load(std::memory_order_acquire))
            return true;
        if (!finishCheckpoint())
            return false;
    }
    if (m_size - m_recorded >= kCheckpointStep || m_sinceCheckpoint.elapsed() >= m_interval.count())
        return startCheckpoint(Wait::No);
    return true;
}

bool PartialFile::startCheckpoint(Wait wait)
{
    m_sinceCheckpoint.start();
    if (m_size == m_recorded)
        return true;
    m_checkpoint.running = true;
    m_checkpoint.done.store(false, std::memory_order_relaxed);
    m_checkpoint.size = m_size;
    m_checkpoint.recordFd = m_recordFd;
    m_checkpoint.error = 0;
    if (wait == Wait::No) {
        try {
            m_checkpoint.thread = std::thread([this] { runCheckpoint(); });
            return true;
        } catch (const std::system_error &) {
            // No thread to be had: the checkpoint runs here, as it always can.
        }
    }
    runCheckpoint();
    return finishCheckpoint();
}

void PartialFile::runCheckpoint()
{
    Checkpoint &checkpoint = m_checkpoint;
    // The bytes first: the record never vouches for a byte that is not on the disk.
    if (::fdatasync(m_fd) != 0) {
        checkpoint.error = errno;
    } else if (checkpoint.recordFd < 0) {
        const int fd = PartialRecord::create(m_record, {m_origin, checkpoint.size});
        if (fd < 0) {
            checkpoint.error = -fd;
        } else {
            checkpoint.recordFd = fd;
            // The names of both files, so that a record found later has its bytes beside it.
            ::syncFolder(m_folder);
        }
    } else {
        checkpoint.error = PartialRecord::updateLength(checkpoint.recordFd, checkpoint.size);
    }
    checkpoint.done.store(true, std::memory_order_release);
}

bool PartialFile::finishCheckpoint()
{
    Checkpoint &checkpoint = m_checkpoint;
    if (!checkpoint.running)
        return true;
    if (checkpoint.thread.joinable())
        checkpoint.thread.join();
    checkpoint.running = false;
    m_recordFd = checkpoint.recordFd;
    if (checkpoint.error != 0) {
        m_checkpointFailed = true;
        return fail(checkpoint.error);
    }
    m_recorded = checkpoint.size;
    return true;
}

bool PartialFile::readBack(qint64 offset, qint64 length, QByteArray &into) const
{
    into.resize(length);
    qint64 got = 0;
    while (got < length) {
        const ssize_t n = ::pread(m_fd, into.data() + got, size_t(length - got), offset + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

bool PartialFile::keep()
{
    if (m_fd < 0)
        return true;
    if (m_size == 0) {
        discard();
        return true;
    }
    const bool kept = finishCheckpoint() && !m_checkpointFailed && startCheckpoint(Wait::Yes);
    closeFiles();
    m_created = false;
    return kept;
}

void PartialFile::syncFolder() const
{
    ::syncFolder(m_folder);
}

bool PartialFile::commit(Folder folder)
{
    // A failed flush is told once: the one of a checkpoint under way is this commit's too.
    if (!finishCheckpoint())
        return false;
    // Flushed before the rename: after a crash the target holds the old bytes or the new ones,
    // never an empty or half-written file.
    if (::fsync(m_fd) != 0)
        return fail(errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return fail(errno);
    if (::rename(m_partial.constData(), m_target.constData()) != 0)
        return fail(errno);
    m_created = false;
    // A record is there only while it is open: a file that never reached a checkpoint has none.
    const bool recorded = m_recordFd >= 0;
    closeFiles();
    if (recorded)
        ::unlink(m_record.constData());
    if (folder == Folder::Sync)
        ::syncFolder(m_folder);
    return true;
}

void PartialFile::discard()
{
    closeFiles();
    if (m_created) {
        ::unlink(m_partial.constData());
        ::unlink(m_record.constData());
        m_created = false;
    }
}

void PartialFile::discardFrom(const QString &folder, const QByteArray &name, const QString &shown,
                              const QByteArray &address)
{
    const PartialFile file(folder, name, shown);
    const std::optional<PartialRecord::Contents> record = PartialRecord::read(file.m_record);
    if (!record || record->origin.address != address)
        return;
    ::unlink(file.m_partial.constData());
    ::unlink(file.m_record.constData());
}

int PartialFile::removeStale(const QString &folder, std::chrono::seconds maxAge)
{
    if (folder.isEmpty())
        return 0;
    const QDateTime limit = QDateTime::currentDateTime().addSecs(-maxAge.count());
    const QDir dir(folder);
    int removed = 0;
    const auto remove = [&](const QString &path) {
        if (::unlink(QFile::encodeName(path).constData()) == 0)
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
    // the disk shows at the next flush, so the results are not needed here.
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

void PartialFile::closeFiles()
{
    // Its thread uses the descriptors; a record it made is closed with the rest.
    finishCheckpoint();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_recordFd >= 0) {
        ::close(m_recordFd);
        m_recordFd = -1;
    }
}
