#include "transfer/downloader.h"

#include "core/bytetext.h"
#include "core/kbytetext.h"
#include "core/textorigins.h"
#include "share/fileentry.h"
#include "sock/dottedaddress.h"
#include "sock/socketsend.h"

#include <QDir>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>
#include <limits>

Downloader::Downloader(MessageDisplay *display, QObject *parent)
    : QObject(parent), m_later(this, display)
{
    m_stall.setSingleShot(true);
    m_stall.setInterval(m_stallTimeoutMs);
    connect(&m_stall, &QTimer::timeout, this, &Downloader::onStalled);
    connect(&m_writer, &DiskWriter::finished, this, &Downloader::onWritten);
    connect(&m_writer, &DiskWriter::slotFreed, this, &Downloader::onSlotFreed);
    m_clock.start();
}

Downloader::~Downloader()
{
    // A download abandoned at exit keeps what it received, on the disk and recorded, which the
    // next start resumes; the target stays as it was. One the writer is ending already is left
    // to it.
    PartialFile *file = m_fields.DownStream.get();
    if (file && m_state != State::Ending)
        keepReceived(*file);
    m_writer.waitForAll();
    m_fields.DownStream.reset();
    dropSocket();
}

bool Downloader::start(const QString &address, quint16 port)
{
    const QHostAddress host = dottedIpv4(address.toLatin1());
    if (isBusy() || host.isNull())
        return false;
    dropSocket();
    m_parser.reset();
    m_address = address.toLatin1();
    m_socket = new QTcpSocket(this);
    m_socket->setReadBufferSize(kReadBufferCap);
    // A copy is dialled straight at its address. Asking the system for a proxy first would cost
    // a look-up on another thread for every download, for a proxy that could not reach a copy in
    // the same network anyway.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QTcpSocket::connected, this, &Downloader::FClientConnect);
    connect(m_socket, &QTcpSocket::readyRead, this, &Downloader::FClientRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &Downloader::FClientError);
    connect(m_socket, &QTcpSocket::disconnected, this,
            [this] { FClientError(QAbstractSocket::RemoteHostClosedError); });
    m_state = State::Connecting;
    m_socket->connectToHost(host, port);
    // A machine that does not answer at all is given up on long before the system would.
    m_stall.start(kConnectTimeoutMs);
    return true;
}

bool Downloader::isBusy() const
{
    return m_state != State::Idle || m_flushing.size() >= kMaxFlushing;
}

bool Downloader::isFlushing(const QByteArray &name) const
{
    return std::any_of(m_flushing.cbegin(), m_flushing.cend(),
                       [&](const Flushing &flushing) { return flushing.request == name; });
}

void Downloader::FClientConnect()
{
    m_state = State::Requested;
    // Requests and answers go one at a time in single writes: no delay for Nagle.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Handed to the kernel at once, as the chunk requests are: through the socket's own buffer
    // it took another turn of the event loop for each file of a queue.
    sendOnSocket(m_socket, FileProtocol::requestFile(m_fields.ReqFileName));
    m_sinceByte.start();
    m_stall.start(m_stallTimeoutMs);
}

void Downloader::FClientRead()
{
    bool gotBytes = false;
    while (reading()) {
        const qint64 got = readsIntoChunk() ? readIntoChunk() : readIntoParser();
        if (got <= 0)
            break;
        gotBytes = true;
    }
    if (gotBytes)
        m_sinceByte.start();
    if (m_state == State::Transferring)
        refreshProgress(false);
}

bool Downloader::reading() const
{
    return m_state == State::Connecting || m_state == State::Requested ||
           m_state == State::Transferring;
}

bool Downloader::readsIntoChunk() const
{
    return m_state == State::Transferring && m_parser.buffered() == 0 &&
           m_parser.chunkRemaining() > 0;
}

qint64 Downloader::readIntoChunk()
{
    // Straight into the writer's slot, which holds a whole chunk: first what the socket already
    // took in, then from the kernel.
    char *into = m_writer.slotData(m_slot) + m_slotFill;
    const qint64 want = m_parser.chunkRemaining();
    qint64 got = m_socket->read(into, want);
    if (got == 0)
        got = receiveOnSocket(m_socket, into, want);
    if (got > 0) {
        m_slotFill += got;
        m_parser.skipChunkBytes(got);
        chunkBytesArrived(got);
    }
    return got;
}

qint64 Downloader::readIntoParser()
{
    // Headers are small: they are read in steps through this, never a fresh heap block, and the
    // chunk bytes behind a header mostly stay in the socket for readIntoChunk().
    char step[kReadStep];
    const qint64 got = m_socket->read(step, kReadStep);
    if (got <= 0)
        return got;
    m_parser.append(QByteArrayView(step, got));
    while (reading()) {
        const FileReplyParser::Event event = m_parser.next();
        if (event.kind == FileReplyParser::Event::Kind::NeedMore)
            break;
        handle(event);
    }
    return got;
}

void Downloader::FClientError(QAbstractSocket::SocketError error)
{
    if (!reading())
        return;
    // The server may come back: the bytes so far are kept for the next Down.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        fail(tr("the server closed the connection"), {}, Partial::Keep);
        return;
    }
    // A server that is restarting, gone from the network or slow to answer may come back: the
    // download waits for it instead of asking the user.
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::TemporaryError:
        fail(m_socket->errorString(), {}, Partial::Keep);
        return;
    default:
        break;
    }
    fail(m_socket->errorString(), {Box::Kind::Message, QString::fromUtf8(kTransferErrorText)},
         Partial::Keep);
}

void Downloader::onStalled()
{
    if (m_state == State::Connecting) {
        fail(tr("%1 did not answer within %2 s")
                 .arg(QString::fromLatin1(m_address))
                 .arg(kConnectTimeoutMs / kMsPerSecond),
             {Box::Kind::Message, QString::fromUtf8(kTransferErrorText)}, Partial::Keep);
        return;
    }
    if (m_state != State::Requested && m_state != State::Transferring)
        return;
    // Nothing is asked for while the disk catches up: the server owes no byte meanwhile.
    if (m_waitingForSlot) {
        m_stall.start(m_stallTimeoutMs);
        return;
    }
    // Bytes came meanwhile: the timer is not restarted for every read, only when it runs out.
    const qint64 quiet = m_sinceByte.elapsed();
    if (quiet < m_stallTimeoutMs) {
        m_stall.start(int(m_stallTimeoutMs - quiet));
        return;
    }
    fail(tr("no byte from the server for %1 s").arg(m_stallTimeoutMs / kMsPerSecond), {},
         Partial::Keep);
}

void Downloader::handle(const FileReplyParser::Event &event)
{
    using Kind = FileReplyParser::Event::Kind;
    switch (event.kind) {
    case Kind::NeedMore:
        break;
    case Kind::Refusal:
        handleRefusal();
        break;
    case Kind::Announcement:
        handleAnnouncement(event.number, event.path);
        break;
    case Kind::ChunkHeader:
        handleChunkHeader(event.number);
        break;
    case Kind::ChunkBytes:
        handleChunkBytes(event.bytes);
        break;
    case Kind::BadNumber:
        // Before a file is announced, the only number expected is an announcement's size; an
        // announcement shows both sizes as 0 before anything else, also when it then fails.
        if (m_state == State::Requested)
            setFigures(m_figures.withSizesReset());
        fail(tr("the server sent a number that does not convert"),
             {Box::Kind::Exception, FileProtocol::invalidNumberText(event.text)});
        break;
    case Kind::Malformed:
        fail(tr("the server broke the protocol (%1)").arg(decodeText(event.text)));
        break;
    }
}

void Downloader::handleRefusal()
{
    // That server no longer has the file: what an earlier download from it left cannot be
    // finished. A partial file from another server stays.
    const QByteArray name = FileProtocol::requestedLocalName(m_fields.ReqFileName);
    if (m_state == State::Requested && !m_downDir.isEmpty() && FileProtocol::isLocalName(name))
        PartialFile::discardFrom(m_downDir, name, shown(name), m_address);
    // Refused after bytes came: the server no longer serves the file it was sending, which it
    // does when the file changed under it; the bytes so far belong to the file as it was.
    const QString why = m_state == State::Transferring
                            ? tr("the server stopped sending the file midway: it was changed, "
                                 "replaced or removed there")
                            : tr("the server refused the file");
    fail(why, {Box::Kind::Message, QString::fromUtf8(kRefusedText)});
}

void Downloader::handleAnnouncement(qint64 size, const QByteArray &path)
{
    // Said again on the connection of a download under way: like every announcement it shows
    // both sizes as 0, and the download goes on.
    if (m_state == State::Transferring) {
        setFigures(m_figures.withSizesReset());
        return;
    }
    const QByteArray name = FileProtocol::downloadName(path, m_fields.ReqFileName);
    if (m_origins)
        m_origins->note(m_address, name);
    const Box refused{Box::Kind::Message, QString::fromUtf8(kRefusedText)};
    if (size < 0 || !FileProtocol::isLocalName(name)) {
        // Every announcement shows both sizes as 0 first, also one that is then refused.
        setFigures(m_figures.withSizesReset());
        fail(tr("the server announced '%1' of %2 bytes, which cannot be a file")
                 .arg(shown(path))
                 .arg(size),
             refused);
        return;
    }
    // Saved under this name, the bytes would pass for a partial download of another file, or for
    // the record of one, and a later Down would resume on them.
    if (isPartialFileName(name)) {
        setFigures(m_figures.withSizesReset());
        fail(tr("the server announced '%1', a name this copy keeps its unfinished downloads under")
                 .arg(shown(name)),
             refused);
        return;
    }
    // Another name would write over some other file of the download folder.
    if (!isRequestedName(name)) {
        setFigures(m_figures.withSizesReset());
        fail(tr("the server announced '%1' instead of '%2'")
                 .arg(shown(name), shown(m_fields.ReqFileName)),
             refused);
        return;
    }
    const PartialOrigin origin{m_address, path, size};
    if (!openPartial(m_downDir, name, origin))
        return;
    m_name = name;
    m_resumedAt = m_fields.DownStream->resumedAt();
    m_checkLeft = std::min(m_resumedAt, kResumeCheckBytes);
    m_fields.FileSize = size;
    m_fields.RemotePath = path;
    m_fields.RecvSize = m_resumedAt - m_checkLeft;
    m_speedBase = m_fields.RecvSize;
    m_fields.StartTick = m_clock.elapsed();
    m_state = State::Transferring;
    m_progressDivisor = size / std::numeric_limits<int>::max() + 1;
    m_progressMaximum = int(size / m_progressDivisor);
    // The first chunk is asked for before anything else is done here: the server answers while
    // the window shows the file and, when nothing was kept, while the partial file is made. A
    // queue of small files waits on these steps one after another otherwise.
    askForChunk();
    if (!m_fields.DownStream->isOpen() && !m_fields.DownStream->create(origin)) {
        // Fails as a folder that cannot be written fails before the request: nothing started.
        const QString why = m_fields.DownStream->errorString();
        const QString target = m_fields.LocalPath;
        m_fields.clearTransfer();
        m_name.clear();
        failCreating(why, target);
        return;
    }
    setFigures(DownloadFigures::announced(shown(name), size, m_resumedAt));
    emitProgress(m_resumedAt);
    m_sinceRefresh.start();
    if (m_resumedAt > 0) {
        emit logLine(tr("%1 resumed at %2").arg(shown(name), kbyteText(m_resumedAt)));
    }
}

bool Downloader::isRequestedName(const QByteArray &name) const
{
    return name == m_fields.ReqFileName || name == FileProtocol::namePart(m_fields.ReqFileName);
}

bool Downloader::openPartial(const QString &folder, const QByteArray &name,
                             const PartialOrigin &origin)
{
    auto file = std::make_unique<PartialFile>(folder, name, shown(name));
    file->setCheckpointInterval(m_checkpoint);
    QString why;
    if (folder.isEmpty())
        why = tr("no download folder");
    else if (m_createDownDir && !QDir().mkpath(folder))
        why = tr("the download folder %1 cannot be created").arg(folder);
    else
        why = m_writer.start();
    // The same target still being flushed by an earlier download (another request that comes
    // to the same name; the queue keeps the same request back): that one must be renamed before
    // this one replaces its partial file. Rare, and a wait for a flush or two.
    if (why.isEmpty() &&
        std::any_of(m_flushing.cbegin(), m_flushing.cend(), [&](const Flushing &flushing) {
            return flushing.file->targetPath() == file->targetPath();
        }))
        m_writer.waitForAll();
    // A file with nothing kept is made once its first chunk is asked for.
    if (why.isEmpty() && file->openKept(origin) && !readKeptStretch(*file, origin))
        why = file->errorString();
    if (!why.isEmpty()) {
        failCreating(why, file->targetPath());
        return false;
    }
    // A pipe, device, link or second name of another file under a name only this copy writes
    // was put there by someone else: it is never read or written through, and the user learns
    // that the download did not go on from it.
    if (file->replacedForeignFile())
        emit logLine(tr("%1 starts anew: %2 or its record was not a plain file of its own (a "
                        "pipe, a device, a link or a second name of another file) and was "
                        "replaced")
                         .arg(shown(name), file->partialPath()));
    m_fields.LocalPath = file->targetPath();
    m_fields.DownStream = std::move(file);
    return true;
}

void Downloader::failCreating(const QString &why, const QString &target)
{
    setFigures(m_figures.withSizesReset());
    fail(tr("the target file cannot be created: %1").arg(why),
         {Box::Kind::Exception, QStringLiteral("Cannot create file %1").arg(target)});
}

void Downloader::handleChunkHeader(qint64 length)
{
    if (m_state != State::Transferring) {
        fail(tr("the server sent a chunk before announcing a file"));
        return;
    }
    const qint64 remaining = m_fields.FileSize - m_fields.RecvSize;
    if (length > remaining) {
        // A server cuts every chunk from the file's size at that moment: one longer than what
        // was announced means the file grew since the announcement.
        fail(tr("the file changed size on the server (a chunk of %1 bytes with %2 bytes to come)")
                 .arg(length)
                 .arg(remaining));
        return;
    }
    if (length == 0 && remaining > 0) {
        fail(tr("the file changed size on the server"));
        return;
    }
    // A chunk is asked for only with a slot to read it into: one without is unasked.
    if (m_slot < 0 || length > DiskWriter::kSlotBytes) {
        fail(tr("the server sent a chunk that was not asked for"));
        return;
    }
    m_fields.ChunkSize = length;
    m_slotFill = 0;
    if (length == 0)
        finishChunk();
}

void Downloader::handleChunkBytes(QByteArrayView bytes)
{
    std::copy(bytes.begin(), bytes.end(), m_writer.slotData(m_slot) + m_slotFill);
    m_slotFill += bytes.size();
    chunkBytesArrived(bytes.size());
}

void Downloader::chunkBytesArrived(qint64 count)
{
    m_fields.RecvSize += count;
    if (m_slotFill == m_fields.ChunkSize)
        finishChunk();
}

void Downloader::finishChunk()
{
    // The server answers one request with one message, so anything past the chunk is unasked.
    if (m_parser.buffered() > 0 || m_socket->bytesAvailable() > 0 ||
        bytesWaitingOnSocket(m_socket)) {
        fail(tr("the server sent more bytes than it announced"));
        return;
    }
    const bool last = m_fields.RecvSize == m_fields.FileSize;
    if (m_checkLeft > 0) {
        finishCheckedChunk(last);
        return;
    }
    // The chunk goes to the writer and the next one is asked for at once: the server reads and
    // sends it while the writer writes this one. A failed write is told later and ends the
    // download and its connection then.
    writeSlot(0);
    if (last)
        complete();
    else
        askForChunk();
}

void Downloader::askForChunk()
{
    if (m_slot < 0)
        m_slot = m_writer.takeSlot();
    m_slotFill = 0;
    // Every slot waits for the disk: the next chunk is asked for when one is free, so that a
    // disk slower than the network holds the server back instead of filling the memory.
    m_waitingForSlot = m_slot < 0;
    if (!m_waitingForSlot)
        sendChunkRequest();
}

void Downloader::onSlotFreed()
{
    if (!m_waitingForSlot || m_state != State::Transferring)
        return;
    askForChunk();
    if (!m_waitingForSlot)
        m_sinceByte.start();
}

QByteArrayView Downloader::slotBytes() const
{
    return m_slot < 0 ? QByteArrayView() : QByteArrayView(m_writer.slotData(m_slot), m_slotFill);
}

void Downloader::writeSlot(qint64 from)
{
    if (m_slot < 0)
        return;
    if (m_slotFill > from)
        m_writer.write(m_fields.DownStream.get(), m_slot, from, m_slotFill - from);
    else
        m_writer.giveBack(m_slot);
    m_slot = -1;
    m_slotFill = 0;
}

void Downloader::releaseSlot()
{
    if (m_slot >= 0)
        m_writer.giveBack(m_slot);
    m_slot = -1;
    m_slotFill = 0;
}

void Downloader::sendChunkRequest()
{
    // Built in the same block every time and handed to the kernel from there.
    FileProtocol::fileDownloadedInto(m_fields.RemotePath, m_fields.RecvSize, m_chunkRequest);
    sendOnSocket(m_socket, m_chunkRequest);
}
