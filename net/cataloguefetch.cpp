/*
 * Runs one fetch over its own connection, driven by that connection's signals and two timers.
 * start() dials, the connected handler sends the request, and onText() passes texts on until the
 * end tag closes one. Silence before any byte leads through fallBack() to the legacy block.
 * finished() is emitted only by finish(), which lets just the first outcome through.
 */
#include "net/cataloguefetch.h"

#include "net/controlconnection.h"
#include "net/controlmessage.h"

CatalogueFetch::CatalogueFetch(const QHostAddress &address, quint16 port,
                               const QByteArray &ownRequest,
                               std::function<QByteArray()> legacyBlock,
                               const QHostAddress &localAddress, QObject *parent)
    : QObject(parent),
      m_address(address),
      m_port(port),
      m_ownRequest(ownRequest),
      m_legacyBlock(std::move(legacyBlock)),
      m_localAddress(localAddress)
{
    m_silence.setSingleShot(true);
    m_deadline.setSingleShot(true);
    // A legacy answer is not checked for an end tag, so quiet after some bytes is its success and
    // quiet after none its failure.
    connect(&m_silence, &QTimer::timeout, this, [this] {
        if (m_legacy)
            finish(m_received > 0);
        else
            fallBack();
    });
    connect(&m_deadline, &QTimer::timeout, this, [this] { finish(false); });
}

CatalogueFetch::~CatalogueFetch()
{
    if (m_connection) {
        m_connection->disconnect(this);
        m_connection->abort();
    }
}

void CatalogueFetch::start()
{
    m_connection = new ControlConnection(this);
    connect(m_connection, &ControlConnection::connected, this, [this] {
        m_connection->send(m_ownRequest);
        m_silence.start(kOwnAnswerMs);
    });
    connect(m_connection, &ControlConnection::textReceived, this, &CatalogueFetch::onText);
    // A copy that closes after answering today's block has given all it will.
    connect(m_connection, &ControlConnection::disconnected, this,
            [this] { finish(m_legacy && m_received > 0); });
    connect(m_connection, &ControlConnection::errorOccurred, this, [this] { finish(false); });
    connect(m_connection, &ControlConnection::callFailed, this, [this] { finish(false); });
    // Started before dialling, so the limit covers connecting too.
    m_deadline.start(kDeadlineMs);
    m_connection->connectToHost(m_address, m_port, m_localAddress);
}

void CatalogueFetch::onText(const QByteArray &text)
{
    if (m_done)
        return;
    m_received += text.size();
    // Exactly 67108864 bytes still pass; one more fails the fetch, and the text that crossed the
    // limit is not handed on.
    if (m_received > kMaxAnswerBytes) {
        finish(false);
        return;
    }
    const bool complete = !m_legacy && text.endsWith(OwnListTag::kOwnListEnd);
    emit received(text, m_legacy);
    if (complete)
        finish(true);
    else
        m_silence.start(m_legacy ? kQuietMs : kOwnAnswerMs);
}

void CatalogueFetch::fallBack()
{
    if (m_received > 0) {
        // Part of an own list came and then nothing: a copy that knows the request but stalled.
        finish(false);
        return;
    }
    // Set before sending, so that whatever comes next is judged as legacy.
    m_legacy = true;
    m_connection->sendBlock(m_legacyBlock);
    m_silence.start(kOwnAnswerMs);
}

void CatalogueFetch::finish(bool ok)
{
    if (m_done)
        return;
    m_done = true;
    m_silence.stop();
    m_deadline.stop();
    if (m_connection) {
        // Detached first, or the abort could call back into this object; deleted later because
        // finish() can run inside one of the connection's own signals.
        m_connection->disconnect(this);
        m_connection->abort();
        m_connection->deleteLater();
        m_connection = nullptr;
    }
    emit finished(ok);
}
