#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <functional>

class ControlConnection;

// One short-lived control connection that fetches a found copy's files in the background, apart
// from the user's one outbound connection. It asks for the copy's own files (ownListRequest);
// a copy that does not answer that within kOwnAnswerMs gets the info block that today's
// exchange sends (legacyBlock), and its answer is taken until it has been quiet for kQuietMs.
// Everything the copy sends counts against kMaxAnswerBytes; past it, or past kDeadlineMs in
// all, the fetch fails. Runs on the GUI thread.
//
// Signals:
// - received(text, legacy): one pending text of the answer; legacy when it answers the info
//   block (a whole block of lists), not the request for own files.
// - finished(ok): once, after the connection is closed; the object may then be deleted.
class CatalogueFetch : public QObject
{
    Q_OBJECT

public:
    // Every copy that announces itself knows the request, so only one that does not answer it
    // for this long (a busy copy answers late, and must not be sent a whole block for that)
    // is taken for one that speaks today's protocol only.
    static constexpr int kOwnAnswerMs = 10000;
    static constexpr int kQuietMs = 1500;
    static constexpr int kDeadlineMs = 60000;
    static constexpr qint64 kMaxAnswerBytes = 64 * 1024 * 1024;

    CatalogueFetch(const QHostAddress &address, quint16 port, const QByteArray &ownRequest,
                   std::function<QByteArray()> legacyBlock,
                   const QHostAddress &localAddress = QHostAddress(), QObject *parent = nullptr);
    ~CatalogueFetch() override;

    void start();
    qint64 receivedBytes() const { return m_received; }
    bool fellBack() const { return m_legacy; }
    // The dotted address dialled.
    QByteArray peerAddress() const { return m_address.toString().toLatin1(); }

signals:
    void received(const QByteArray &text, bool legacy);
    void finished(bool ok);

private:
    void onText(const QByteArray &text);
    void fallBack();
    void finish(bool ok);

    QHostAddress m_address;
    quint16 m_port;
    QByteArray m_ownRequest;
    std::function<QByteArray()> m_legacyBlock;
    QHostAddress m_localAddress;
    ControlConnection *m_connection = nullptr;
    QTimer m_silence;
    QTimer m_deadline;
    qint64 m_received = 0;
    bool m_legacy = false;
    bool m_done = false;
};
