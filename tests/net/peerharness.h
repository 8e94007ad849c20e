#pragma once

#include "app/sessiontexts.h"
#include "common/headlesssession.h"
#include "common/recorders.h"
#include "net/controlclient.h"
#include "net/controlconnection.h"
#include "net/controlserver.h"
#include "net/peernetwork.h"
#include "core/rowlistmodel.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <functional>
#include <memory>

inline constexpr int kPeerWaitMs = 10000;

inline const QString kPeerNotRunning = QString::fromUtf16(SessionTexts::kPeerNotRunning);

// Records what would be shown, and lets a test look at the lists at that moment.
class PeerDisplay : public RecordingDisplay
{
public:
    void showException(const QString &message) override
    {
        if (onException)
            onException();
        RecordingDisplay::showException(message);
    }
    std::function<void()> onException;
};

// One copy of the program without its window: a session wired as the program wires it, its
// control server listening on a free port, its client bound to a loopback address of its own
// so that each copy is seen with an address of its own.
struct Peer
{
    explicit Peer(const QByteArray &peerName, const char *ownAddress)
        : session(headlessSession(dir.path(), &display, QString::fromLatin1(ownAddress))),
          net(*session->network())
    {
        session->start();
        setSessionSettings(*session, peerName, QString(), QString());
        QObject::connect(session.get(), &MornetSession::connectionStateChanged, &net,
                         [this](ConnectionState state, const QByteArray &address) {
                             statuses.append(SessionTexts::statusText(state, address));
                         });
        // The boxes the window shows for the user's Connect command and its outcome.
        showConnectFailures(*session, display, &net);
        QObject::connect(&net, &PeerNetwork::chatReceived, &net,
                         [this](const QByteArray &line) { chats.append(line); });
    }

    quint16 port() const { return session->controlPort(); }
    // The Connect and Disconnect commands as the window gives them.
    void connect(const QByteArray &address) { connectCommand(*session, display, address); }
    void disconnect() { session->disconnectClick(); }
    void dialTo(const Peer &other) { net.clientSocket()->setPort(other.port()); }

    QTemporaryDir dir;
    PeerDisplay display;
    std::unique_ptr<MornetSession> session;
    PeerNetwork &net;
    QStringList statuses;
    QByteArrayList chats;
};

// A bare socket playing a misbehaving peer, from a loopback address of its choice.
inline bool connectRaw(QTcpSocket &socket, const char *fromAddress, quint16 port)
{
    socket.bind(QHostAddress(QString::fromLatin1(fromAddress)));
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(kPeerWaitMs);
}
