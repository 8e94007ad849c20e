#pragma once

#include "core/connectionstate.h"

#include <QByteArray>
#include <QString>

class MessageDisplay;
class MornetSession;
class QObject;

// The words the window uses for what the session reports, and the user's side of the Connect
// command. Plain code apart from the boxes, which go to the display; shared by the window and by
// tests that drive a session without one.
namespace SessionTexts {

// Shown as they have always been spelt.
inline constexpr char16_t kEnterServerAddress[] = u"서버아이피 주소를 입력하세요";
inline constexpr char16_t kConnectFailed[] = u"접속 실패 하였습니다.";
inline constexpr char16_t kPeerNotRunning[] =
    u"선택한 IP 주소로 접속 할수 없습니다. PEER가 실행중이 아닌듯 합니다.";

// The status bar's text for the outbound connection's state; Connecting names the address.
QString statusText(ConnectionState state, const QByteArray &address);

// The box for a host name typed under IP Address that names no IPv4 address.
QString hostNotFoundText(const QByteArray &name, const QString &reason);

// The caption of the result count: "Result Count :" and the number, with no blank between.
QString resultCountText(qsizetype count);

} // namespace SessionTexts

// The Connect command with what the user typed: nothing typed asks for an address; an address
// that cannot be dialled says the connection failed. A host name is looked up first; one that
// names no IPv4 address is shown by showConnectFailures.
void connectCommand(MornetSession &session, MessageDisplay &display, const QByteArray &typed);

// Shows the box for an outbound connection that failed, or a host name that was not found, once
// the event behind it has been handled, for as long as context lives.
void showConnectFailures(MornetSession &session, MessageDisplay &display, QObject *context);
