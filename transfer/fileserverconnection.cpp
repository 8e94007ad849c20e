#include "transfer/fileserverconnection.h"

#include "core/downloadfigures.h"
#include "sock/dottedaddress.h"
#include "sock/socketsend.h"

#include <QHostAddress>
#include <QTcpSocket>

FileServerConnection::FileServerConnection(QTcpSocket *socket, const ServeFolders *folders,
                                           QObject *parent)
    : QObject(parent), m_socket(socket), m_folders(folders)
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(FileRequestFramer::kBufferCap);
    // Each answer leaves in one write and the client waits for all of it: no delay for Nagle.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietGapMs);
    connect(&m_quiet, &QTimer::timeout, this, &FileServerConnection::onQuietGap);
    connect(m_socket, &QTcpSocket::readyRead, this, &FileServerConnection::FServerClientRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &FileServerConnection::FServerClientRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &FileServerConnection::close);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &FileServerConnection::FServerClientError);
}

QByteArray FileServerConnection::peerAddressText() const
{
    return dottedAddress(m_socket->peerAddress());
}

void FileServerConnection::close()
{
    if (m_ended)
        return;
    m_ended = true;
    m_quiet.stop();
    m_socket->abort();
    emit ended(this);
}

void FileServerConnection::FServerClientError()
{
    // An error on a connection is no concern of the user: the connection just goes.
    close();
}

void FileServerConnection::onQuietGap()
{
    // Bytes still waiting in the socket belong to the burst, however long they waited.
    m_burstEnded = m_socket->bytesAvailable() == 0;
    FServerClientRead();
}

void FileServerConnection::FServerClientRead()
{
    const bool gotBytes = drain();
    if (m_ended)
        return;
    // A file request that names a file when its read ends is answered at once; only a name the
    // network cut short waits for the quiet gap to see whether more of it comes.
    if (gotBytes && !m_burstEnded && requestEndsHere()) {
        m_burstEnded = true;
        drain();
        if (m_ended)
            return;
    }
    if (m_framer.isEmpty()) {
        m_quiet.stop();
        m_burstEnded = false;
    } else if (gotBytes || (!m_burstEnded && !m_quiet.isActive())) {
        m_quiet.start();
    }
}

bool FileServerConnection::drain()
{
    bool gotBytes = false;
    // Requests are small: they are read in steps through this, never a fresh heap block.
    char step[kReadStep];
    while (!m_ended) {
        // One answer at a time: what the client sent meanwhile waits in the capped read buffer.
        if (m_socket->bytesToWrite() > 0)
            break;
        if (const std::optional<FileRequestFramer::Message> message = m_framer.take(m_burstEnded)) {
            answer(*message);
            continue;
        }
        if (m_framer.isOverCap()) {
            close();
            break;
        }
        // No whole message held: read no more than can still complete one within the cap.
        const qint64 want =
            std::min<qint64>(kReadStep, FileRequestFramer::kBufferCap + 1 - m_framer.size());
        const qint64 got = m_socket->read(step, want);
        if (got <= 0)
            break;
        m_framer.append(QByteArrayView(step, got));
        m_burstEnded = false;
        gotBytes = true;
    }
    return gotBytes;
}

bool FileServerConnection::requestEndsHere()
{
    if (m_socket->bytesAvailable() > 0)
        return false;
    const std::optional<QByteArrayView> name = m_framer.openRequestName();
    return name && FileAnswer::namesFile(*name, *m_folders);
}

qint64 FileServerConnection::uploadSpeed() const
{
    if (!m_upClock.isValid())
        return 0;
    return DownloadFigures::speedOf(m_upPosition - m_upBase, m_upClock.elapsed());
}

void FileServerConnection::countChunk(const FileAnswer::OpenChunk &chunk)
{
    // Another file, or the same one opened anew: its rate starts again.
    if (!m_upClock.isValid() || m_source.device != m_upDevice || m_source.inode != m_upInode) {
        m_upDevice = m_source.device;
        m_upInode = m_source.inode;
        m_upBase = chunk.offset;
        m_upClock.start();
    }
    m_upPosition = chunk.offset + chunk.length;
}

void FileServerConnection::answer(const FileRequestFramer::Message &message)
{
    if (!m_answered) {
        m_answered = true;
        emit firstAnswered();
    }
    const ServeFolders &folders = *m_folders;
    if (message.kind == FileRequestFramer::Message::Kind::RequestFile) {
        // A new request: nothing of its file has gone yet.
        m_upPosition = 0;
        m_upClock.invalidate();
        const FileAnswer::Result result =
            FileAnswer::answerRequest(message.name, folders, &m_source);
        if (result.failed())
            emit failureReported(result.failure);
        else
            m_socket->write(result.reply);
        return;
    }
    FileAnswer::OpenChunk chunk;
    const QString failure = FileAnswer::openChunkInto(message.path, message.offsetText, folders,
                                                      m_source, chunk, m_reply);
    if (!failure.isEmpty()) {
        emit failureReported(failure);
        return;
    }
    if (chunk.fd < 0) {
        sendOnSocket(m_socket, m_reply);
        return;
    }
    countChunk(chunk);
    // A file cut short after the header announced its length cannot be framed any more: the
    // client must not take what follows for the rest of the chunk.
    if (!sendFileOnSocket(m_socket, m_reply, chunk.fd, chunk.offset, chunk.length, m_spill))
        close();
}
