// The window as a user meets it: captions and hints, the status bar, the popup menu and the web
// links. Start and stop are in tst_windowstartstop.
#include "app/directorylistbox.h"
#include "app/panelstatusbar.h"
#include "app/tfrmmain.h"
#include "app/windowfixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// Each test starts a real window through the fixture, finds controls by object name and checks
// their state. Links and messages land in the fixture's recorders, m_urls and m_display, and m_dir
// is the folder for files a window is to load, which must be written before startWindow(). QObject
// has to stay the first base class, as moc requires.
class TestMainWindow : public QObject, protected WindowFixture
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and again before each data row, so the rows
    // below do not share a fixture setup.
    void init() { setUpFixture(); }

    void captionsAndHints_data();
    void captionsAndHints();
    void windowShape();
    void statusBarPanelFollowsWidth();
    void popupDeletesFromItsOwnList_data();
    void popupDeletesFromItsOwnList();
    void popupOpensOverListsButNotTextFields();
    void webLinks();
    void selectButtonsCopyThePickersDirectory();
    void nothingSharedOffersAFolder();
};

void TestMainWindow::captionsAndHints_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    // The object name doubles as the row's tag, so a failure names the control. Texts are compared
    // exactly, trailing spaces included, as in "Speed : "; a changed caption or hint in the window
    // needs the same change here.
    auto row = [](const char *name, const QString &caption, const QString &hint) {
        QTest::newRow(name) << QString::fromLatin1(name) << caption << hint;
    };
    row("btnConnect", "Connect", "선택된 IP로 접속을 시도 합니다. (Ctrl+K)");
    row("btnDisConnect", "Disconnect", "현재 접속을 해제 합니다. (Ctrl+Shift+K)");
    row("btnDown", "Down", "검색 창에 검색된 파일을 다운로드 합니다. (Ctrl+D)");
    row("btnFtpscan", "FTP Scan", "MORVANE FTP SCAN 웹 서비스에 접속 합니다.");
    row("btnSearch", "Search", "");
    row("lblResultCnt", "Result Count :", "");
    row("edtSearch", "", "\"검색어를 입력 하세요 * 는 모든 파일을 의미 합니다. (Ctrl+F)");
    // Lists and the combo box have no caption that the test reads, so their rows expect an empty
    // one and check the hint alone.
    row("lstSearch", "",
        "검색된 파일들의 리스트를 보여 줍니다. 더블 클릭을 하시거나 선택한 파일을 Down을 누르시면 "
        "다운로드 합니다.");
    row("edtServerIp", "", "새로운 서버 주소를 입력 할수 있습니다.");
    row("edtServerIpLabel", "IP Address", "");
    row("lstServer", "",
        "서버의 주소를 선택 하여 더블 클릭 하시거나 Connet 버튼을 누르시면 접속 시도 합니다.");
    row("Label6", "on My connection Peers", "");
    row("Label7", "All Peers", "");
    row("lstOnline", "", "접속된 피어 리스트 입니다. 선택한 피어와 Chat하실수 있습니다.");
    row("lstAllPeer", "", "모든 사용자 리스틀 나타냅니다.");
    row("rdbtnSendServer", "Send Server", "");
    row("rdbtnSendPeer", "Send Select Peer", "");
    row("cbxPeer", "", "대화 상대를 선택 할 수 있습니다.");
    row("Label13", "Reserved Down List", "");
    row("lstDown", "", "현재 예약된 다운로드 파일 목록입니다.");
    row("Label9", "Current Download File Name : ", "");
    // A new window has one space here and nothing in lb_size or lb_receive. After a download,
    // tst_downloadwindows expects an empty name and "0 KByte" instead, so the two states are not
    // interchangeable.
    row("lb_filename", " ", "");
    row("Label10", "Total Size :", "");
    row("lb_size", "", "");
    row("Label11", "Receive Size :", "");
    row("lb_receive", "", "");
    row("Label12", "Speed : ", "");
    row("lb_fast", "", "");
    row("edtPeerID", "none", "당신의 대화 명으로 표시될 ID 를 입력 할수 있습니다.");
    row("edtPeerIDLabel", "Peer ID", "");
    row("Label1", "Shared Directory", "");
    row("btnShrDir", "Select", "공유 디렉토리를 선택 합니다.");
    row("Label2", "Max Client", "");
    row("Label3", "Max Uplaof Speed", "");
    row("Label4", "Max Download Speed", "");
    row("Label5", "Download Directory", "");
    row("btnDownDir", "Select", "다운 받을 디렉토리를 선택합니다.");
    row("Label8", "Temporay Directory", "");
    row("btnTmpDir", "Select", "임시 파일 경로를 선택 합니다.");
    // From here on the rows name menu actions. Those are not widgets, so the test compares their
    // caption and leaves the hint column unread.
    row("mnuDeleteServer", "선택된 서버 목록 삭제", "");
    row("mnuDeletePeer", "All 피어 목록에서 선택된 목록 삭제", "");
    row("mnuCancleDown", "예약된 다운로드 목록에서 예약 취소", "");
    row("N1", "", "");
    row("mnuOnLine", "OnLine Service", "");
}

void TestMainWindow::captionsAndHints()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    auto w = startWindow();
    // The lookup goes through QObject because a row may name a widget or an action, which have no
    // closer common base.
    QObject *o = w->findChild<QObject *>(name);
    QVERIFY2(o, qPrintable(name));
    QString text;
    if (auto *b = qobject_cast<QAbstractButton *>(o))
        text = b->text();
    else if (auto *l = qobject_cast<QLabel *>(o))
        text = l->text();
    else if (auto *e = qobject_cast<QLineEdit *>(o))
        text = e->text();
    else if (auto *a = qobject_cast<QAction *>(o))
        text = a->text();
    QCOMPARE(text, caption);
    // Labels are let off the accessible name, but their tooltip is still compared, so a label row
    // with an empty hint demands that there is none.
    if (auto *widget = qobject_cast<QWidget *>(o)) {
        QCOMPARE(widget->toolTip(), hint);
        QVERIFY2(!widget->accessibleName().isEmpty() || qobject_cast<QLabel *>(o),
                 "reachable controls have an accessible name");
    }
}

void TestMainWindow::windowShape()
{
    auto w = startWindow();
    QCOMPARE(w->windowTitle(), QStringLiteral("MORVANE Peer2Peer"));
    QCOMPARE(w->size(), QSize(722, 529));
    QCOMPARE(w->pos(), QPoint(266, 158));
    auto *tabs = control<QTabWidget>(w.get(), "PageControl1");
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i) {
        captions << tabs->tabText(i);
        // Page names count from 1 while indexes count from 0: index 0 is TabSheet1 and index 5 is
        // TabSheet6.
        QCOMPARE(tabs->widget(i)->objectName(), QStringLiteral("TabSheet%1").arg(i + 1));
    }
    QCOMPARE(captions, (QStringList{"Search", "Servers", "Peers", "Chat", "Down", "Setting"}));
    // The window opens on Servers. Other tests rely on this order by number, with 0 for Search and
    // 5 for Setting.
    QCOMPARE(tabs->currentIndex(), 1);
    // The window is not shown in this test, so isVisible() would be false for every control.
    // isVisibleTo() asks whether the list would appear once the window does.
    QVERIFY(!control<QListView>(w.get(), "FileList")->isVisibleTo(w.get()));
    QVERIFY(!control<QListView>(w.get(), "lstFClients")->isVisibleTo(w.get()));
    // The three folder fields cannot be typed into; the Select buttons fill them from the
    // directory picker.
    for (const char *name : {"edtShareDir", "edtDownDir", "edtTmpDir"})
        QVERIFY2(control<QLineEdit>(w.get(), name)->isReadOnly(), name);
    for (const char *name : {"edtMaxClnt", "edtMaxUp", "edtMaxDown", "edtPeerID", "edtServerIp",
                             "edtSearch", "edtSend"})
        QVERIFY2(!control<QLineEdit>(w.get(), name)->isReadOnly(), name);
    QVERIFY(control<QRadioButton>(w.get(), "rdbtnSendServer")->isChecked());
    QVERIFY(!control<QRadioButton>(w.get(), "rdbtnSendPeer")->isChecked());
    auto *status = control<PanelStatusBar>(w.get(), "StatusBar1");
    QCOMPARE(status->panelCount(), 2);
    QCOMPARE(status->panelText(1), QStringLiteral("Listenning..."));
    QCOMPARE(status->panelWidth(1), 100);
    QCOMPARE(control<QProgressBar>(w.get(), "pbDown")->value(), 0);
    QCOMPARE(control<QLabel>(w.get(), "imgLogo")->pixmap().size(), QSize(393, 49));
}

void TestMainWindow::statusBarPanelFollowsWidth()
{
    auto w = startWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto *status = control<PanelStatusBar>(w.get(), "StatusBar1");
    auto *progress = control<QProgressBar>(w.get(), "pbDown");
    QCOMPARE(status->width(), 722);
    // The second panel keeps its 100 pixels and the first takes the rest: 722 - 100 = 622. The
    // progress bar has to cover exactly that first panel.
    QCOMPARE(status->panelWidth(0), 622);
    QCOMPARE(progress->width(), 622);
    // The two positions are compared without mapping, so the bar's geometry must be in the same
    // coordinates as the panel rectangle.
    QCOMPARE(progress->geometry().topLeft(), status->panelRect(0).topLeft());
    QCOMPARE(progress->height(), status->panelRect(0).height());

    w->resize(822, 529);
    // The resize may take effect through later events, so the first check waits. Once it holds,
    // 822 - 100 = 722, the others can be read directly.
    QTRY_COMPARE(status->panelWidth(0), 722);
    QCOMPARE(status->panelWidth(1), 100);
    QCOMPARE(progress->width(), 722);
}

void TestMainWindow::popupDeletesFromItsOwnList_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("file");
    // Each row ties an action to the one list it may change and to the file that list is filled
    // from.
    QTest::newRow("server") << "mnuDeleteServer"
                            << "lstServer"
                            << "SERVER.LST";
    QTest::newRow("peer") << "mnuDeletePeer"
                          << "lstAllPeer"
                          << "PEER.LST";
}

void TestMainWindow::popupDeletesFromItsOwnList()
{
    QFETCH(QString, action);
    QFETCH(QString, list);
    QFETCH(QString, file);
    writeFile(m_dir->filePath(file), "a\r\nb\r\nc\r\n");
    // The other list gets its rows from the other file: for SERVER.LST the name becomes PEER.LST,
    // and for PEER.LST the replacement leaves SERVER.LST as it is. Both files must exist before
    // the window starts, as it reads them then.
    writeFile(path("SERVER.LST").replace("SERVER", file == "SERVER.LST" ? "PEER" : "SERVER"),
              "x\r\ny\r\n");
    auto w = startWindow();
    auto *own = w->findChild<QListView *>(list);
    auto *other = w->findChild<QListView *>(list == "lstServer" ? "lstAllPeer" : "lstServer");
    auto *act = w->findChild<QAction *>(action);

    // Nothing selected in its own list: nothing happens, whatever else is selected.
    selectRow(other, 0);
    act->trigger();
    QCOMPARE(rowsOf(own), (QStringList{"a", "b", "c"}));
    // Row x was selected when the action ran and still stays, so the action does not fall back on
    // a selection elsewhere.
    QCOMPARE(rowsOf(other), (QStringList{"x", "y"}));

    // Opened over another tab's list, it still removes the row selected in its own list.
    control<QTabWidget>(w.get(), "PageControl1")->setCurrentIndex(0);
    // Row 1 is "b", so "a" and "c" remain. A middle row shows that the selected one goes, not
    // simply the first or last.
    selectRow(own, 1);
    act->trigger();
    QCOMPARE(rowsOf(own), (QStringList{"a", "c"}));
    QCOMPARE(rowsOf(other), (QStringList{"x", "y"}));
}

void TestMainWindow::popupOpensOverListsButNotTextFields()
{
    auto w = startWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto *menu = control<QMenu>(w.get(), "PopupMenu1");
    QStringList entries;
    for (QAction *a : menu->actions())
        entries << a->objectName();
    QCOMPARE(entries,
             (QStringList{"mnuDeleteServer", "mnuDeletePeer", "mnuCancleDown", "N1", "mnuOnLine"}));

    auto *list = control<QListView>(w.get(), "lstServer");
    // The event is built by hand with both a local and a global position. It goes to the viewport,
    // the part of an item view that receives mouse input, whereas the line edit further down takes
    // it directly.
    QContextMenuEvent overList(QContextMenuEvent::Mouse, QPoint(5, 5),
                               list->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(list->viewport(), &overList);
    QTRY_VERIFY(menu->isVisible());
    // The menu must be closed again, or the last check would find it still open from the list.
    menu->hide();

    auto *field = control<QLineEdit>(w.get(), "edtServerIp");
    QContextMenuEvent overField(QContextMenuEvent::Mouse, QPoint(5, 5),
                                field->mapToGlobal(QPoint(5, 5)));
    // The timer is queued before the event is sent. Should sendEvent() stay inside a loop run by
    // the field's menu, that loop still fires the timer and closes the menu, so the test can go
    // on.
    QTimer::singleShot(0, [] {
        // The field's own editing menu is modal: close it, whatever it is.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    QApplication::sendEvent(field, &overField);
    // Only PopupMenu1 counts here; the field's own editing menu may well have opened.
    QVERIFY(!menu->isVisible());
}

void TestMainWindow::webLinks()
{
    auto w = startWindow();
    control<QAbstractButton>(w.get(), "btnFtpscan")->click();
    // The logo is a label and has no click(), so a mouse event is sent to it.
    QTest::mouseClick(control<QLabel>(w.get(), "imgLogo"), Qt::LeftButton);
    w->findChild<QAction *>(QStringLiteral("mnuOnLine"))->trigger();
    QCOMPARE(m_urls.urls.size(), 3);
    // The expected host is taken from webPage() itself, so this test checks that the three links
    // agree with it and does not fix the host name.
    const QUrl base = TfrmMain::webPage(QString());
    QCOMPARE(base.port(), 8081);
    // The recorder keeps the order of the calls: button, logo, menu entry. The logo leads to the
    // bare address, with no path.
    QCOMPARE(m_urls.urls.at(0).path(), QStringLiteral("/ftpscan/ftpscan.aspx"));
    QCOMPARE(m_urls.urls.at(1).path(), QString());
    QCOMPARE(m_urls.urls.at(2).path(), QStringLiteral("/mornet.htm"));
    for (const QUrl &u : m_urls.urls) {
        QCOMPARE(u.host(), base.host());
        QCOMPARE(u.port(), 8081);
    }
    QVERIFY(m_display.exceptions.isEmpty());
    QVERIFY(m_display.messages.isEmpty());
}

void TestMainWindow::selectButtonsCopyThePickersDirectory()
{
    // Opening a row in the picker changes the current directory of the whole process, so it is
    // saved here and put back at the end for the tests that follow.
    const QString before = QDir::currentPath();
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("pick/inner")));
    auto w = startWindow();
    auto *picker = control<DirectoryListBox>(w.get(), "DirectoryListBox1");
    picker->setDirectory(path("pick"));
    // Opening the subfolder row makes it the picker's and the process's current directory.
    int inner = -1;
    // The row is searched for by its trimmed text, because its number depends on how many rows
    // stand before it. Without a match, inner stays -1 and the check below stops the test before
    // openRow().
    for (int i = 0; i < picker->count(); ++i) {
        if (picker->item(i)->text().trimmed() == QStringLiteral("inner"))
            inner = i;
    }
    QVERIFY(inner >= 0);
    picker->openRow(inner);
    QCOMPARE(picker->directory(), path("pick/inner"));
    QCOMPARE(QDir::currentPath(), path("pick/inner"));

    control<QAbstractButton>(w.get(), "btnShrDir")->click();
    QCOMPARE(control<QLineEdit>(w.get(), "edtShareDir")->text(), path("pick/inner"));
    // Moving the picker to another directory shows that each button copies where the picker is at
    // the time of the click, not the folder shared before.
    picker->setDirectory(QStringLiteral("/"));
    control<QAbstractButton>(w.get(), "btnDownDir")->click();
    QCOMPARE(control<QLineEdit>(w.get(), "edtDownDir")->text(), QStringLiteral("/"));
    control<QAbstractButton>(w.get(), "btnTmpDir")->click();
    QCOMPARE(control<QLineEdit>(w.get(), "edtTmpDir")->text(), QStringLiteral("/"));
    QDir::setCurrent(before);
}

void TestMainWindow::nothingSharedOffersAFolder()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("mine")));
    auto w = startWindow();
    w->show();
    auto *field = control<QLineEdit>(w.get(), "edtShareDir");
    auto *note = control<QLabel>(w.get(), "lblNoShare");
    auto *pick = control<QAbstractButton>(w.get(), "btnPickShare");
    QCOMPARE(field->text(), QString());
    // The note and button can only count as visible when the window is shown and the Setting tab,
    // index 5, is current.
    control<QTabWidget>(w.get(), "PageControl1")->setCurrentIndex(5);
    QVERIFY(note->isVisible() && pick->isVisible());
    QCOMPARE(note->text(), QStringLiteral("Nothing is shared yet."));
    // The field itself keeps no placeholder: a screen reader would read it as its description.
    QCOMPARE(field->placeholderText(), QString());

    pick->click();
    // The dialog is looked up after click() has returned, so the button must open it without
    // blocking; a dialog run with exec() would hold the test at the click.
    auto *dialog = w->findChild<QFileDialog *>(QStringLiteral("dlgPickShare"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    dialog->setDirectory(path("mine"));
    dialog->selectFile(path("mine"));
    // QFileDialog overrides accept() as protected, while QDialog declares it public. The cast
    // gives access, and the virtual call still runs the file dialog's version.
    static_cast<QDialog *>(dialog)->accept(); // what the dialog's Choose button runs
    QCOMPARE(field->text(), path("mine"));
    // The choice reaches the session's settings at once, as UTF-8 bytes, without the window being
    // closed first.
    QCOMPARE(w.session->settings().shareDir, path("mine").toUtf8());
    QVERIFY(!note->isVisible() && !pick->isVisible());
    // Emptied again, the field brings the offer back.
    field->clear();
    // The offer follows the field's content, so clearing it is enough, whichever way the folder
    // was set.
    QVERIFY(note->isVisible() && pick->isVisible());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
