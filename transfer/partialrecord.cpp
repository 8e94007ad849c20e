#include "transfer/partialrecord.h"

#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first line of a record: a record of another form (an older one without a length
// included) is not trusted, its partial file not resumed.
constexpr char kTag[] = "mornet partial 2";
constexpr qsizetype kLines = 5;
// The length field: right after the first line, zero-padded to this many digits.
constexpr qsizetype kLengthWidth = 20;
constexpr qint64 kLengthOffset = sizeof kTag; // the tag and its line end
// New files get the usual permissions, less the user's umask, as any other program would.
constexpr mode_t kNewFileMode = 0666;

QByteArray lengthField(qint64 length)
{
    return QByteArray::number(length).rightJustified(kLengthWidth, '0');
}

int writeAll(int fd, const QByteArray &bytes, qint64 at)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), at + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += n;
    }
    return 0;
}

} // namespace

// One field a line. The path is written in hexadecimal: a peer's path may hold any byte but
// "#", line ends included.
QByteArray PartialRecord::text(const Contents &contents)
{
    const PartialOrigin &origin = contents.origin;
    return QByteArray(kTag) + '\n' + lengthField(contents.length) + '\n' + origin.address + '\n' +
           QByteArray::number(origin.size) + '\n' + origin.path.toHex() + '\n';
}

std::optional<PartialRecord::Contents> PartialRecord::parse(const QByteArray &text)
{
    if (!text.endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    if (lines.size() != kLines || lines[0] != kTag || lines[1].size() != kLengthWidth)
        return std::nullopt;
    bool lengthOk = false;
    bool sizeOk = false;
    const qint64 length = lines[1].toLongLong(&lengthOk);
    const qint64 size = lines[3].toLongLong(&sizeOk);
    if (!lengthOk || !sizeOk || length < 0 || size < 0 || length > size)
        return std::nullopt;
    return Contents{PartialOrigin{lines[2], QByteArray::fromHex(lines[4]), size}, length};
}

int PartialRecord::openOwnFile(const QByteArray &path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    struct stat info
    {
    };
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = ENXIO;
    else if (info.st_nlink != 1)
        error = EMLINK;
    if (error != 0) {
        ::close(fd);
        return -error;
    }
    return fd;
}

PartialRecord::Found PartialRecord::lookAt(const QByteArray &path)
{
    struct stat info
    {
    };
    if (::lstat(path.constData(), &info) != 0)
        return errno == ENOENT ? Found::Nothing : Found::Unknown;
    return S_ISREG(info.st_mode) && info.st_nlink == 1 ? Found::OwnFile : Found::Foreign;
}

std::optional<PartialRecord::Contents> PartialRecord::read(const QByteArray &path)
{
    const int fd = openOwnFile(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    QByteArray text(kLimit, Qt::Uninitialized);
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
    return parse(text);
}

int PartialRecord::create(const QByteArray &path, const Contents &contents)
{
    // O_EXCL: a link planted under the record's name is not written through.
    const int fd =
        ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kNewFileMode);
    if (fd < 0)
        return -errno;
    int error = writeAll(fd, text(contents), 0);
    if (error == 0 && ::fdatasync(fd) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        ::unlink(path.constData());
        return -error;
    }
    return fd;
}

int PartialRecord::openForUpdate(const QByteArray &path)
{
    return openOwnFile(path, O_RDWR);
}

int PartialRecord::updateLength(int fd, qint64 length)
{
    if (const int error = writeAll(fd, lengthField(length), kLengthOffset))
        return error;
    return ::fdatasync(fd) == 0 ? 0 : errno;
}
