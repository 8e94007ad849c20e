#pragma once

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

inline const QString kPeerNotRunning =
    QStringLiteral("선택한 IP 주소로 접속 할수 없습니다. PEER가 실행중이 아닌듯 합니다.");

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
        QObject::connect(&net, &PeerNetwork::statusChanged, &net,
                         [this](const QString &text) { statuses.append(text); });
        QObject::connect(&net, &PeerNetwork::chatReceived, &net,
                         [this](const QByteArray &line) { chats.append(line); });
    }

    quint16 port() const { return session->controlPort(); }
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
