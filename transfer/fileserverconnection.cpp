#include "transfer/fileserverconnection.h"

#include "core/dottedaddress.h"

#include <QHostAddress>
#include <QTcpSocket>

FileServerConnection::FileServerConnection(QTcpSocket *socket, const ServeFolders *folders,
                                           QObject *parent)
    : QObject(parent), m_socket(socket), m_folders(folders)
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(FileRequestFramer::kBufferCap);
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
    bool gotBytes = false;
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
        const QByteArray fresh = m_socket->read(FileRequestFramer::kBufferCap + 1 - m_framer.size());
        if (fresh.isEmpty())
            break;
        m_framer.append(fresh);
        m_burstEnded = false;
        gotBytes = true;
    }
    if (m_ended)
        return;
    if (m_framer.isEmpty()) {
        m_quiet.stop();
        m_burstEnded = false;
    } else if (gotBytes || (!m_burstEnded && !m_quiet.isActive())) {
        m_quiet.start();
    }
}

void FileServerConnection::answer(const FileRequestFramer::Message &message)
{
    const ServeFolders &folders = *m_folders;
    const FileAnswer::Result result =
        message.kind == FileRequestFramer::Message::Kind::RequestFile
            ? FileAnswer::answerRequest(message.name, folders)
            : FileAnswer::answerChunk(message.path, message.offsetText, folders);
    if (result.failed()) {
        emit failureReported(result.failure);
        return;
    }
    m_socket->write(result.reply);
}
