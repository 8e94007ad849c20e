/*
 * Supplies the window's wording for what the session reports and handles Connect. connectCommand
 * shows at once what it can tell on the click, while failures that arrive later as session signals
 * reach the display through showConnectFailures, so a caller needs both.
 */
#include "app/sessiontexts.h"

#include "core/bytetext.h"
#include "core/laterdisplay.h"
#include "core/messagedisplay.h"
#include "session/mornetsession.h"

QString SessionTexts::statusText(ConnectionState state, const QByteArray &address)
{
    switch (state) {
    case ConnectionState::Listening:
        return QStringLiteral("Listenning...");
    case ConnectionState::Resolving:
        return QStringLiteral("Resolving %1 ..").arg(decodeText(address));
    case ConnectionState::Connecting:
        return QStringLiteral("Connetcting .. ") + decodeText(address);
    case ConnectionState::Connected:
        return QStringLiteral("Connected ");
    case ConnectionState::Disconnecting:
        return QStringLiteral(" Disconnecting..");
    case ConnectionState::Disconnected:
        // Falls to the return after the switch, which also answers any value outside the
        // enumerators.
        break;
    }
    return QStringLiteral("disconnetctied ");
}

QString SessionTexts::hostNotFoundText(const QByteArray &name, const QString &reason)
{
    // One arg() call with both texts fills both places in a single pass, so a "%2" inside the
    // typed name stays as typed.
    return QStringLiteral("Cannot find the computer \"%1\": %2").arg(decodeText(name), reason);
}

QString SessionTexts::resultCountText(qsizetype count)
{
    return QStringLiteral("Result Count :") + QString::number(count);
}

void connectCommand(MornetSession &session, MessageDisplay &display, const QByteArray &typed)
{
    // Only zero length stops here; a text of blanks goes on to connectClick.
    if (typed.isEmpty()) {
        display.showMessage(QString::fromUtf16(SessionTexts::kEnterServerAddress));
        return;
    }
    if (!session.connectClick(typed))
        display.showMessage(QString::fromUtf16(SessionTexts::kConnectFailed));
}

void showConnectFailures(MornetSession &session, MessageDisplay &display, QObject *context)
{
    // The connection ends with context, but display is captured by reference and must outlive it.
    // A second call with the same context would show each box twice.
    QObject::connect(&session, &MornetSession::connectFailed, context, [context, &display] {
        LaterDisplay(context, &display)
            .showMessage(QString::fromUtf16(SessionTexts::kPeerNotRunning));
    });
    QObject::connect(&session, &MornetSession::hostNotFound, context,
                     [context, &display](const QByteArray &name, const QString &reason) {
                         LaterDisplay(context, &display)
                             .showMessage(SessionTexts::hostNotFoundText(name, reason));
                     });
}
