// The window's popup menu, hints and web-link commands.
#include "app/logoimage.h"
#include "app/listselection.h"
#include "app/tfrmmain.h"
#include "app/urlopener.h"
#include "app/windowfont.h"
#include "session/mornetsession.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QLineEdit>
#include <QListView>
#include <QTableView>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace {

// The maker's web site; the web-link commands add the port and a page's path.
constexpr char kWebSiteBase[] = "http://www.mornet.example";
constexpr int kWebSitePort = 8081;

} // namespace

void TfrmMain::buildPopupMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // A menu is a window of its own and would take the platform's menu font instead.
    PopupMenu1->setFont(windowFont());
    auto entry = [this](const char *name, const QString &caption) {
        QAction *a = PopupMenu1->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    mnuDeleteServer = entry("mnuDeleteServer", QStringLiteral("선택된 서버 목록 삭제"));
    mnuDeletePeer = entry("mnuDeletePeer", QStringLiteral("All 피어 목록에서 선택된 목록 삭제"));
    mnuCancleDown = entry("mnuCancleDown", QStringLiteral("예약된 다운로드 목록에서 예약 취소"));
    N1 = PopupMenu1->addSeparator();
    // No text: a separator with one is drawn as a titled section, not as a line.
    N1->setObjectName(QStringLiteral("N1"));
    mnuOnLine = entry("mnuOnLine", QStringLiteral("OnLine Service"));
}

void TfrmMain::setHints()
{
    edtSearch->setToolTip(QStringLiteral("\"검색어를 입력 하세요 * 는 모든 파일을 의미 합니다."));
    lstSearch->setToolTip(
        QStringLiteral("검색된 파일들의 리스트를 보여 줍니다. 더블 클릭을 하시거나 선택한 파일을 "
                       "Down을 누르시면 다운로드 합니다."));
    edtServerIp->setToolTip(QStringLiteral("새로운 서버 주소를 입력 할수 있습니다."));
    lstServer->setToolTip(QStringLiteral(
        "서버의 주소를 선택 하여 더블 클릭 하시거나 Connet 버튼을 누르시면 접속 시도 합니다."));
    lstOnline->setToolTip(
        QStringLiteral("접속된 피어 리스트 입니다. 선택한 피어와 Chat하실수 있습니다."));
    lstAllPeer->setToolTip(QStringLiteral("모든 사용자 리스틀 나타냅니다."));
    cbxPeer->setToolTip(QStringLiteral("대화 상대를 선택 할 수 있습니다."));
    lstDown->setToolTip(QStringLiteral("현재 예약된 다운로드 파일 목록입니다."));
    edtPeerID->setToolTip(QStringLiteral("당신의 대화 명으로 표시될 ID 를 입력 할수 있습니다."));
    btnShrDir->setToolTip(QStringLiteral("공유 디렉토리를 선택 합니다."));
    btnDownDir->setToolTip(QStringLiteral("다운 받을 디렉토리를 선택합니다."));
    btnTmpDir->setToolTip(QStringLiteral("임시 파일 경로를 선택 합니다."));
    btnConnect->setToolTip(QStringLiteral("선택된 IP로 접속을 시도 합니다."));
    btnDisConnect->setToolTip(QStringLiteral("현재 접속을 해제 합니다."));
    btnDown->setToolTip(QStringLiteral("검색 창에 검색된 파일을 다운로드 합니다."));
    btnFtpscan->setToolTip(QStringLiteral("MORVANE FTP SCAN 웹 서비스에 접속 합니다."));
    imgLogo->setToolTip(QStringLiteral("개발자 커뮤니티 '모르넷 개발자 마당' 웹 사이트에서 이 "
                                       "프로그램의 온라인 지원을 받으실 수 있습니다."));
}

QUrl TfrmMain::webPage(const QString &path)
{
    QUrl url(QString::fromLatin1(kWebSiteBase));
    url.setPort(kWebSitePort);
    url.setPath(path);
    return url;
}

void TfrmMain::openWebPage(const QString &path)
{
    // Whether a browser could be started is not the program's concern: nothing is shown.
    const QUrl url = webPage(path);
    if (m_urlOpener)
        m_urlOpener->open(url);
    else
        QDesktopServices::openUrl(url);
}

void TfrmMain::btnFtpscanClick()
{
    openWebPage(QStringLiteral("/ftpscan/ftpscan.aspx"));
}

void TfrmMain::imgLogoClick()
{
    openWebPage(QString());
}

void TfrmMain::mnuOnLineClick()
{
    openWebPage(QStringLiteral("/mornet.htm"));
}

void TfrmMain::mnuDeleteServerClick()
{
    m_session->deleteServer(selectedRow(lstServer));
}

void TfrmMain::mnuDeletePeerClick()
{
    m_session->deletePeer(selectedRow(lstAllPeer));
}

void TfrmMain::mnuCancleDownClick()
{
    m_session->cancelReservation(selectedRow(lstDown));
}

void TfrmMain::contextMenuEvent(QContextMenuEvent *event)
{
    // Text fields and memos keep their own editing menu; everything else gets the window's menu.
    PopupMenu1->popup(event->globalPos());
    event->accept();
}
