#include "transfer/downloader.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <limits>

namespace {

constexpr double kMsPerSecond = 1000.0;

QString displayText(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes);
}

} // namespace

Downloader::Downloader(MessageDisplay *display, QObject *parent)
    : QObject(parent), m_later(this, display)
{
    m_stall.setSingleShot(true);
    m_stall.setInterval(kStallTimeoutMs);
    connect(&m_stall, &QTimer::timeout, this, &Downloader::onStalled);
    m_clock.start();
}

Downloader::~Downloader()
{
    // A download abandoned at exit must not leave a truncated file that looks complete.
    if (m_fields.DownStream) {
        m_fields.DownStream->close();
        QFile::remove(m_fields.LocalPath);
    }
    dropSocket();
}

bool Downloader::start(const QString &address, quint16 port)
{
    // Only the plain dotted form: "1.2.3" or "010.0.0.1" would name some other host.
    QHostAddress host;
    if (isBusy() || !host.setAddress(address) ||
        host.protocol() != QAbstractSocket::IPv4Protocol || host.toString() != address)
        return false;
    dropSocket();
    m_parser.reset();
    m_socket = new QTcpSocket(this);
    m_socket->setReadBufferSize(kReadBufferCap);
    connect(m_socket, &QTcpSocket::connected, this, &Downloader::FClientConnect);
    connect(m_socket, &QTcpSocket::readyRead, this, &Downloader::FClientRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &Downloader::FClientError);
    connect(m_socket, &QTcpSocket::disconnected, this,
            [this] { FClientError(QAbstractSocket::RemoteHostClosedError); });
    m_state = State::Connecting;
    m_socket->connectToHost(host, port);
    return true;
}

bool Downloader::isBusy() const
{
    return m_state != State::Idle;
}

QString Downloader::currentTarget() const
{
    return m_fields.DownStream ? m_fields.LocalPath : QString();
}

void Downloader::FClientConnect()
{
    m_state = State::Requested;
    send(FileProtocol::requestFile(m_fields.ReqFileName));
    m_stall.start();
}

void Downloader::FClientRead()
{
    if (m_state == State::Idle)
        return;
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    m_stall.start();
    m_parser.append(bytes);
    while (m_state != State::Idle) {
        const FileReplyParser::Event event = m_parser.next();
        if (event.kind == FileReplyParser::Event::Kind::NeedMore)
            break;
        handle(event);
    }
    if (m_state == State::Transferring)
        refreshProgress(false);
}

void Downloader::FClientError(QAbstractSocket::SocketError error)
{
    if (m_state == State::Idle)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        fail(tr("the server closed the connection"));
        return;
    }
    fail(m_socket->errorString(), {Box::Kind::Message, QString::fromUtf8(kTransferErrorText)});
}

void Downloader::onStalled()
{
    if (m_state == State::Requested || m_state == State::Transferring)
        fail(tr("no byte from the server for %1 s").arg(m_stall.interval() / kMsPerSecond));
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
            setLabels(m_labels.withSizesReset());
        fail(tr("the server sent a number that does not convert"),
             {Box::Kind::Exception, FileProtocol::invalidNumberText(event.text)});
        break;
    case Kind::Malformed:
        fail(tr("the server broke the protocol (%1)").arg(displayText(event.text)));
        break;
    }
}

void Downloader::handleRefusal()
{
    fail(tr("the server refused the file"),
         {Box::Kind::Message, QString::fromUtf8(kRefusedText)});
}

void Downloader::handleAnnouncement(qint64 size, const QByteArray &path)
{
    if (m_state != State::Requested) {
        fail(tr("the server announced a file while one was downloading"));
        return;
    }
    const QByteArray name = FileProtocol::namePart(path);
    if (size < 0 || !FileProtocol::isBareName(name)) {
        // Every announcement shows both sizes as 0 first, also one that is then refused.
        setLabels(m_labels.withSizesReset());
        fail(tr("the server announced '%1' of %2 bytes, which cannot be a file")
                 .arg(displayText(path))
                 .arg(size),
             {Box::Kind::Message, QString::fromUtf8(kRefusedText)});
        return;
    }
    const QString folder = m_downDir;
    const QString target = folder + u'/' + QFile::decodeName(name);
    if (folder.isEmpty() || !openTarget(target)) {
        setLabels(m_labels.withSizesReset());
        fail(tr("the target file cannot be created"),
             {Box::Kind::Exception, QStringLiteral("Cannot create file %1").arg(target)});
        return;
    }
    m_fields.FileSize = size;
    m_fields.RemotePath = path;
    m_fields.LocalPath = target;
    m_fields.RecvSize = 0;
    m_fields.StartTick = m_clock.elapsed();
    m_state = State::Transferring;
    m_progressDivisor = size / std::numeric_limits<int>::max() + 1;
    m_progressMaximum = int(size / m_progressDivisor);
    setLabels(DownloadLabels::announced(displayText(name), size));
    emitProgress(0);
    m_sinceRefresh.start();
    send(FileProtocol::fileDownloaded(m_fields.RemotePath, 0));
}

bool Downloader::openTarget(const QString &path)
{
    // An existing entry of that name is replaced, not written through: a link planted in the
    // download folder must not redirect the download elsewhere.
    const QFileInfo existing(path);
    if (existing.exists() || existing.isSymLink()) {
        if ((existing.isDir() && !existing.isSymLink()) || !QFile::remove(path))
            return false;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    m_fields.DownStream = std::move(file);
    emit targetChanged(path);
    return true;
}

void Downloader::handleChunkHeader(qint64 length)
{
    if (m_state != State::Transferring) {
        fail(tr("the server sent a chunk before announcing a file"));
        return;
    }
    const qint64 remaining = m_fields.FileSize - m_fields.RecvSize;
    if (length > remaining) {
        fail(tr("the server sent a chunk of %1 bytes with %2 bytes to come")
                 .arg(length)
                 .arg(remaining));
        return;
    }
    if (length == 0 && remaining > 0) {
        fail(tr("the file changed size on the server"));
        return;
    }
    m_fields.ChunkSize = length;
    m_fields.RecvBuf.clear();
    m_fields.RecvBuf.reserve(length);
    if (length == 0)
        finishChunk();
}

void Downloader::handleChunkBytes(const QByteArray &bytes)
{
    m_fields.RecvBuf.append(bytes);
    m_fields.RecvSize += bytes.size();
    if (m_fields.RecvBuf.size() == m_fields.ChunkSize)
        finishChunk();
}

void Downloader::finishChunk()
{
    QFile &file = *m_fields.DownStream;
    const QByteArray &chunk = m_fields.RecvBuf;
    if (!chunk.isEmpty() && file.write(chunk) != chunk.size()) {
        fail(tr("writing %1 failed: %2").arg(m_fields.LocalPath, file.errorString()));
        return;
    }
    m_fields.RecvBuf.clear();
    // The server answers one request with one message, so anything past the chunk is unasked.
    if (m_parser.buffered() > 0) {
        fail(tr("the server sent more bytes than it announced"));
        return;
    }
    if (m_fields.RecvSize == m_fields.FileSize) {
        complete();
        return;
    }
    send(FileProtocol::fileDownloaded(m_fields.RemotePath, m_fields.RecvSize));
}

void Downloader::complete()
{
    QFile &file = *m_fields.DownStream;
    if (!file.flush()) {
        fail(tr("writing %1 failed: %2").arg(m_fields.LocalPath, file.errorString()));
        return;
    }
    file.close();
    m_fields.DownStream.reset();
    emit targetChanged(QString());
    refreshProgress(true);
    emit logLine(m_labels.logLine());
    emit logLine(QStringLiteral(" Down OK "));
    endDownload(true, {});
}

void Downloader::fail(const QString &why)
{
    fail(why, Box{});
}

void Downloader::fail(const QString &why, const Box &box)
{
    const QString name = displayName();
    if (m_fields.DownStream) {
        m_fields.DownStream->close();
        QFile::remove(m_fields.LocalPath);
        m_fields.DownStream.reset();
        emit targetChanged(QString());
    }
    emit logLine(tr("%1 Down failed: %2").arg(name, why));
    endDownload(false, box);
}

void Downloader::endDownload(bool completed, const Box &box)
{
    const bool wasDownloading = !m_fields.RemotePath.isEmpty();
    m_stall.stop();
    m_fields.clearTransfer();
    dropSocket();
    m_parser.reset();
    m_state = State::Idle;
    if (wasDownloading) {
        setLabels(DownloadLabels::idle());
        emitProgress(0);
    }
    emit downloadEnded(completed);
    // Boxes and the next download wait until this socket event has been handled: a modal box
    // runs a nested event loop, and the next download must not start inside this handler.
    if (box.kind == Box::Kind::Message)
        m_later.showMessage(box.text);
    else if (box.kind == Box::Kind::Exception)
        m_later.showException(box.text);
    QMetaObject::invokeMethod(this, [this] { emit nextDownRequested(); }, Qt::QueuedConnection);
}

void Downloader::dropSocket()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void Downloader::send(const QByteArray &message)
{
    m_socket->write(message);
}

void Downloader::setLabels(const DownloadLabels &labels)
{
    m_labels = labels;
    emit labelsChanged(labels.filename, labels.size, labels.receive, labels.fast);
}

void Downloader::refreshProgress(bool force)
{
    if (!force && m_sinceRefresh.isValid() && m_sinceRefresh.elapsed() < kUiRefreshMs)
        return;
    m_sinceRefresh.start();
    DownloadLabels labels = m_labels;
    labels.receive = DownloadLabels::kbyteText(m_fields.RecvSize);
    labels.fast =
        DownloadLabels::speedText(m_fields.RecvSize, m_clock.elapsed() - m_fields.StartTick);
    setLabels(labels);
    emitProgress(m_fields.RecvSize);
}

void Downloader::emitProgress(qint64 position)
{
    // A progress bar holds int values: sizes over 2 GiB are shown scaled down. The maximum keeps
    // its value after a download until the next announcement.
    emit progressChanged(m_progressMaximum, int(position / m_progressDivisor));
}

QString Downloader::displayName() const
{
    if (!m_fields.RemotePath.isEmpty())
        return displayText(FileProtocol::namePart(m_fields.RemotePath));
    return displayText(m_fields.ReqFileName);
}
