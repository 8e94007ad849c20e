// Builds the window: every control with the system's name, caption and hint.
#include "app/batchedlog.h"
#include "app/directorylistbox.h"
#include "app/listviewguard.h"
#include "app/logoimage.h"
#include "app/panelstatusbar.h"
#include "app/rolecombobox.h"
#include "app/screenreadertexts.h"
#include "app/searchtable.h"
#include "app/sessiontexts.h"
#include "app/tfrmmain.h"
#include "app/wholeorhidden.h"
#include "app/widgetfactory.h"
#include "app/windowfont.h"
#include "core/rowlistmodel.h"
#include "session/mornetsession.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

using namespace WidgetFactory;

namespace {

// Builds the main window as one widget tree: a hand-placed button bar on top, six tab pages in the
// middle and a two-panel status bar below. buildLayout runs first and calls the other builders,
// which store the controls they create in members that the window's handlers read later. Pages are
// appended in a fixed order, and that order is their index, so code that switches pages by number
// depends on it. Hints and screen-reader texts come last because they need finished controls. The
// row models and the session have to be in place before the build starts.
constexpr int kClientWidth = 722;
constexpr int kClientHeight = 529;
constexpr int kLeft = 266;
constexpr int kTop = 158;
constexpr int kCoolBarHeight = 53;
constexpr int kCoolBarMargin = 2;
constexpr int kSpeedButtonWidth = 81;
constexpr int kSpeedButtonHeight = 49;
constexpr int kStatusBarHeight = 25;
constexpr int kPanel0Width = 400;
constexpr int kPanel1Width = 100;
constexpr int kSearchPanelWidth = 169;
constexpr int kServerIpPanelHeight = 57;
constexpr int kPeerLabelPanelHeight = 25;
constexpr int kOnlinePanelWidth = 321;
constexpr int kChatInputPanelHeight = 55;
constexpr int kDownTitlePanelHeight = 33;
constexpr int kDownInfoPanelHeight = 103;
// The Down tab's figures and its log share the width: the log about 385 pixels wide at the
// window's default size, and both wider as the window grows.
constexpr int kDownFiguresShare = 45;
// Both shares are stretch factors in one row and add up to 100, so they read as percentages of the
// width left after margins and spacing.
constexpr int kDownLogShare = 55;
// The narrowest a panel of the status bar's left is drawn, progress bar included.
constexpr int kPanel0MinWidth = 100;

// A bar of the given height, taller only when its contents need more (a larger font): its rows
// never overlap, whatever the window's size.
void atLeastHeight(QWidget *bar, int height)
{
    // With a Fixed vertical policy the layout gives the bar the height its contents ask for, and
    // the minimum lifts that to at least the given value. For a height of 57, contents asking for
    // 40 yield 57 and contents asking for 70 yield 70.
    bar->setMinimumHeight(height);
    bar->setSizePolicy(bar->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

} // namespace

void TfrmMain::buildLayout()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("MORVANE Peer2Peer"));
    setFont(windowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    resize(kClientWidth, kClientHeight);
    move(kLeft, kTop);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildToolBar();
    outer->addWidget(CoolBar1);

    // The tab control must exist before the page builders run, since each adds its page to
    // PageControl1. The calls below give Search index 0, Servers 1, Peers 2, Chat 3, Down 4 and
    // Setting 5. showChatLine jumps to index 3, so a page inserted before Chat would send it to
    // the wrong tab.
    PageControl1 = named(new QTabWidget(this), "PageControl1");
    // Only the tab control has a stretch factor, so extra window height goes to the pages while
    // the bars keep their fixed heights.
    outer->addWidget(PageControl1, 1);
    buildSearchTab();
    buildServersTab();
    buildPeersTab();
    buildChatTab();
    buildDownTab();
    buildSettingTab();
    // Opens on Servers, the second page added.
    PageControl1->setCurrentIndex(1);

    buildStatusBar();
    outer->addWidget(StatusBar1);
    buildPopupMenu();
    // setHints dereferences controls from the toolbar and several pages, so it cannot move above
    // the builders.
    setHints();
    describeForScreenReaders(this);
}

void TfrmMain::buildToolBar()
{
    CoolBar1 = panel(this, "CoolBar1");
    CoolBar1->setFrameShape(QFrame::StyledPanel);
    // 53 pixels hold the 49-pixel buttons with the 2-pixel margin above and below; changing one of
    // these constants means adjusting the others.
    CoolBar1->setFixedHeight(kCoolBarHeight);
    // Placed by hand: each speed button overlaps its left neighbour by one pixel.
    int left = kCoolBarMargin;
    // Captures left by reference, so each call places its button and moves the position on for the
    // next. The order of the calls is therefore the order on screen, at x = 2, 82, 162 and 242.
    auto speedButton = [this, &left](const char *name, const QString &caption) {
        auto *b = named(new QToolButton(CoolBar1), name);
        b->setText(caption);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setAutoRaise(true);
        b->setGeometry(left, kCoolBarMargin, kSpeedButtonWidth, kSpeedButtonHeight);
        b->setAccessibleName(caption);
        left += kSpeedButtonWidth - 1;
        return b;
    };
    btnConnect = speedButton("btnConnect", QStringLiteral("Connect"));
    btnDisConnect = speedButton("btnDisConnect", QStringLiteral("Disconnect"));
    btnDown = speedButton("btnDown", QStringLiteral("Down"));
    btnFtpscan = speedButton("btnFtpscan", QStringLiteral("FTP Scan"));
    imgLogo = named(new LogoImage(CoolBar1), "imgLogo");
    // After four buttons left is 322, while the last button's area ends just before x = 323, so
    // the added pixel puts the logo flush against it. The bar's minimum width then comes to 322 +
    // 1 + 2 = 325.
    imgLogo->move(left + 1, kCoolBarMargin);
    imgLogo->setAccessibleName(QStringLiteral("MORNET"));
    // Placed by hand: the bar holds the buttons whole, and the logo while there is room for it.
    CoolBar1->setMinimumWidth(left + 1 + kCoolBarMargin);
    WholeOrHidden::install(imgLogo);
}

void TfrmMain::buildStatusBar()
{
    StatusBar1 = named(new PanelStatusBar(this), "StatusBar1");
    StatusBar1->setFixedHeight(kStatusBarHeight);
    // 100 + 100 = 200 pixels: the least width at which panel 0 keeps its minimum and panel 1 its
    // full width.
    StatusBar1->setMinimumWidth(kPanel0MinWidth + kPanel1Width);
    // The order of the two addPanel calls sets the panel numbers. showStatus writes to panel 1, so
    // the connection text has to be the second one added.
    StatusBar1->addPanel(kPanel0Width);
    StatusBar1->addPanel(kPanel1Width,
                         SessionTexts::statusText(ConnectionState::Listening, QByteArray()));
}

void TfrmMain::buildSearchTab()
{
    // Created without a parent: addTab hands the page to the tab control, which then owns it. The
    // other pages are built the same way.
    auto *tab = named(new QWidget, "TabSheet1");
    PageControl1->addTab(tab, QStringLiteral("Search"));
    auto *row = new QHBoxLayout(tab);
    row->setContentsMargins(0, 0, 0, 0);

    QFrame *panel1 = panel(tab, "Panel1");
    panel1->setFixedWidth(kSearchPanelWidth);
    auto *col = new QVBoxLayout(panel1);
    edtSearch = lineEdit(panel1, "edtSearch");
    btnSearch = named(new QPushButton(QStringLiteral("Search"), panel1), "btnSearch");
    btnSearch->setAccessibleName(QStringLiteral("Search"));
    lblResultCnt = valueLabel(panel1, "lblResultCnt", QStringLiteral("Result Count :"));
    // FileList and lstFClients are bound to their rows but hidden and left out of the column
    // layout, so they take no room in the panel.
    FileList = listView(panel1, "FileList", m_fileRows);
    FileList->setVisible(false);
    lstFClients = listView(panel1, "lstFClients", m_fileClientRows);
    lstFClients->setVisible(false);
    col->addWidget(edtSearch);
    col->addWidget(btnSearch);
    col->addWidget(lblResultCnt);
    // The stretch takes the spare height, which keeps the field, button and count together at the
    // top.
    col->addStretch(1);
    row->addWidget(panel1);

    QFrame *panel2 = panel(tab, "Panel2");
    auto *fill = new QVBoxLayout(panel2);
    fill->setContentsMargins(0, 0, 0, 0);
    // The table model is built on the session's search table, so m_session must be set before this
    // page is built.
    m_searchTable = new SearchTableModel(m_session->searchTable(), this);
    lstSearch = searchTableView(panel2, "lstSearch", m_searchTable);
    fill->addWidget(lstSearch);
    row->addWidget(panel2, 1);
}

void TfrmMain::buildServersTab()
{
    auto *tab = named(new QWidget, "TabSheet2");
    PageControl1->addTab(tab, QStringLiteral("Servers"));
    auto *col = new QVBoxLayout(tab);
    col->setContentsMargins(0, 0, 0, 0);

    QFrame *panel8 = panel(tab, "Panel8");
    atLeastHeight(panel8, kServerIpPanelHeight);
    auto *p8 = new QHBoxLayout(panel8);
    edtServerIp = lineEdit(panel8, "edtServerIp");
    edtServerIp->setFixedWidth(200);
    p8->addWidget(labeledEdit(panel8, edtServerIp, QStringLiteral("IP Address")));
    p8->addStretch(1);
    col->addWidget(panel8);

    col->addWidget(listPanel(tab, "Panel3", lstServer, "lstServer", m_serverRows), 1);
}

void TfrmMain::buildPeersTab()
{
    auto *tab = named(new QWidget, "TabSheet3");
    PageControl1->addTab(tab, QStringLiteral("Peers"));
    auto *col = new QVBoxLayout(tab);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    QFrame *panel4 = panel(tab, "Panel4");
    atLeastHeight(panel4, kPeerLabelPanelHeight);
    auto *p4 = new QHBoxLayout(panel4);
    p4->setContentsMargins(4, 0, 4, 0);
    QLabel *label6 = label(panel4, "Label6", QStringLiteral("on My connection Peers"));
    // Same width as Panel5 below, so that the second caption begins roughly where the list of all
    // peers does.
    label6->setFixedWidth(kOnlinePanelWidth);
    p4->addWidget(label6);
    QLabel *label7 = label(panel4, "Label7", QStringLiteral("All Peers"));
    p4->addWidget(label7, 1);
    col->addWidget(panel4);

    auto *lists = new QHBoxLayout;
    lists->setSpacing(0);
    // listPanel sets lstOnline while it builds the frame, so the naming and buddy calls have to
    // follow it.
    QFrame *panel5 = listPanel(tab, "Panel5", lstOnline, "lstOnline", m_onlineRows);
    panel5->setFixedWidth(kOnlinePanelWidth);
    lstOnline->setAccessibleName(label6->text());
    label6->setBuddy(lstOnline);
    lists->addWidget(panel5);

    lists->addWidget(listPanel(tab, "Panel10", lstAllPeer, "lstAllPeer", m_allPeerRows), 1);
    lstAllPeer->setAccessibleName(label7->text());
    label7->setBuddy(lstAllPeer);
    col->addLayout(lists, 1);
}

void TfrmMain::buildChatTab()
{
    auto *tab = named(new QWidget, "TabSheet4");
    PageControl1->addTab(tab, QStringLiteral("Chat"));
    auto *col = new QVBoxLayout(tab);
    col->setContentsMargins(0, 0, 0, 0);

    QFrame *panel6 = panel(tab, "Panel6");
    auto *p6 = new QVBoxLayout(panel6);
    p6->setContentsMargins(0, 0, 0, 0);
    memoChat = memo(panel6, "memoChat");
    p6->addWidget(memoChat);
    col->addWidget(panel6, 1);

    QFrame *panel7 = panel(tab, "Panel7");
    atLeastHeight(panel7, kChatInputPanelHeight);
    auto *p7 = new QVBoxLayout(panel7);
    p7->setContentsMargins(2, 2, 2, 2);
    p7->setSpacing(2);
    auto *top = new QHBoxLayout;
    // Radio buttons under one parent exclude each other, so having panel7 as common parent is what
    // makes this a two-way choice.
    rdbtnSendServer =
        named(new QRadioButton(QStringLiteral("Send Server"), panel7), "rdbtnSendServer");
    rdbtnSendPeer =
        named(new QRadioButton(QStringLiteral("Send Select Peer"), panel7), "rdbtnSendPeer");
    // One of the two has to start checked: edtSendKeyDown tests only this button and takes
    // unchecked to mean the selected peer.
    rdbtnSendServer->setChecked(true);
    rdbtnSendServer->setAccessibleName(rdbtnSendServer->text());
    rdbtnSendPeer->setAccessibleName(rdbtnSendPeer->text());
    // The box and lstOnline follow each other by row number: cbxPeerFollow copies the list's row
    // into the box and cbxPeerChange does the reverse. Entry n therefore has to stand for row n of
    // the list.
    cbxPeer = named(new RoleComboBox(panel7), "cbxPeer");
    cbxPeer->setMinimumWidth(200);
    // A long peer name is cut rather than widening the window; with no menu of its own, the box
    // lets the window's menu open over it as over any control.
    cbxPeer->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbxPeer->setContextMenuPolicy(Qt::NoContextMenu);
    top->addWidget(rdbtnSendServer);
    top->addWidget(rdbtnSendPeer);
    top->addWidget(cbxPeer);
    top->addStretch(1);
    p7->addLayout(top);
    edtSend = lineEdit(panel7, "edtSend");
    p7->addWidget(edtSend);
    col->addWidget(panel7);
}

void TfrmMain::buildDownTab()
{
    auto *tab = named(new QWidget, "TabSheet5");
    PageControl1->addTab(tab, QStringLiteral("Down"));
    auto *col = new QVBoxLayout(tab);
    col->setContentsMargins(0, 0, 0, 0);

    QFrame *panel12 = panel(tab, "Panel12");
    atLeastHeight(panel12, kDownTitlePanelHeight);
    auto *p12 = new QHBoxLayout(panel12);
    QLabel *label13 = label(panel12, "Label13", QStringLiteral("Reserved Down List"));
    p12->addWidget(label13);
    col->addWidget(panel12);

    col->addWidget(listPanel(tab, "Panel9", lstDown, "lstDown", m_downRows), 1);
    lstDown->setAccessibleName(label13->text());
    label13->setBuddy(lstDown);
    // Adds its captions and tables to the same column, so the place of this call puts them between
    // the reservations and the figures panel. The stretch factors are 1 for the reserved list, 2
    // for downloads and 1 for uploads: 400 pixels to share would split into roughly 100, 200 and
    // 100.
    buildTransferViews(tab, col);

    QFrame *panel11 = panel(tab, "Panel11");
    atLeastHeight(panel11, kDownInfoPanelHeight);
    auto *p11 = new QHBoxLayout(panel11);
    p11->setContentsMargins(2, 2, 0, 2);
    auto *grid = new QGridLayout;
    // Adds one caption and value pair as row r of the grid and returns the value label, which is
    // kept in a member so that it can be updated later. The caption is not kept; panel11 owns it.
    auto infoRow = [this, grid, panel11](int r, const char *captionName, const QString &caption,
                                         const char *valueName, const QString &initial) {
        grid->addWidget(label(panel11, captionName, caption), r, 0);
        QLabel *value = valueLabel(panel11, valueName, initial);
        // A long value is cut rather than taking the log's room: the figures' share of the width
        // does not follow what they show.
        value->setMinimumWidth(value->minimumSizeHint().width());
        // Ignored makes the layout disregard the label's own size hints, the minimum one included,
        // so the explicit minimum width set just above is what stops the label from shrinking to
        // nothing.
        value->setSizePolicy(QSizePolicy::Ignored, value->sizePolicy().verticalPolicy());
        grid->addWidget(value, r, 1);
        return value;
    };
    lb_filename = infoRow(0, "Label9", QStringLiteral("Current Download File Name : "),
                          "lb_filename", QStringLiteral(" "));
    lb_size = infoRow(1, "Label10", QStringLiteral("Total Size :"), "lb_size", QString());
    lb_receive = infoRow(2, "Label11", QStringLiteral("Receive Size :"), "lb_receive", QString());
    lb_fast = infoRow(3, "Label12", QStringLiteral("Speed : "), "lb_fast", QString());
    // The caption column keeps its natural width and the values take the rest.
    grid->setColumnStretch(1, 1);
    p11->addLayout(grid, kDownFiguresShare);
    memoLog = memo(panel11, "memoLog");
    // Works on the memo it is given, so memoLog has to be created first.
    m_log = new BatchedLog(memoLog);
    p11->addWidget(memoLog, kDownLogShare);
    col->addWidget(panel11);
}

void TfrmMain::buildSettingTab()
{
    auto *tab = named(new QWidget, "TabSheet6");
    PageControl1->addTab(tab, QStringLiteral("Setting"));
    auto *row = new QHBoxLayout(tab);
    auto *grid = new QGridLayout;
    row->addLayout(grid);

    edtPeerID = lineEdit(tab, "edtPeerID");
    grid->addWidget(labeledEdit(tab, edtPeerID, QStringLiteral("Peer ID")), 0, 0, 1, 2);

    int r = 1;
    // Adds a caption row and below it a row with the edit field, plus a Select button when
    // buttonName is given; without a name the second pointer returned is null. The shared counter
    // r moves on by two per call: the first call puts Label1 in row 1 and its field in row 2, and
    // leaves r at 3.
    auto field = [&](const char *labelName, const QString &caption, const char *editName,
                     bool readOnly,
                     const char *buttonName) -> std::pair<QLineEdit *, QPushButton *> {
        QLabel *l = label(tab, labelName, caption);
        grid->addWidget(l, r++, 0, 1, 2);
        QLineEdit *e = lineEdit(tab, editName);
        // Passed as true for the three directory fields, where a path cannot be typed in, and
        // false for the limits, which are edited directly.
        e->setReadOnly(readOnly);
        e->setAccessibleName(caption);
        l->setBuddy(e);
        grid->addWidget(e, r, 0);
        QPushButton *b = nullptr;
        if (buttonName) {
            b = named(new QPushButton(QStringLiteral("Select"), tab), buttonName);
            // The buttons all show the same word, so the caption is added to tell them apart by
            // ear, as in "Select Shared Directory".
            b->setAccessibleName(QStringLiteral("Select ") + caption);
            grid->addWidget(b, r, 1);
        }
        ++r;
        return {e, b};
    };
    std::tie(edtShareDir, btnShrDir) =
        field("Label1", QStringLiteral("Shared Directory"), "edtShareDir", true, "btnShrDir");
    // Shown only while no folder is shared: a first run otherwise offers nothing, silently.
    lblNoShare = label(tab, "lblNoShare", QStringLiteral("Nothing is shared yet."));
    btnPickShare =
        named(new QPushButton(QStringLiteral("Choose a folder to share..."), tab), "btnPickShare");
    lblNoShare->setBuddy(btnPickShare);
    // This row, number 3, is filled without the helper, so r has to be advanced by hand before the
    // next field is added.
    grid->addWidget(lblNoShare, r, 0);
    grid->addWidget(btnPickShare, r, 1);
    ++r;
    // The limits have no button, so only the field of the returned pair is kept.
    edtMaxClnt = field("Label2", QStringLiteral("Max Client"), "edtMaxClnt", false, nullptr).first;
    edtMaxUp =
        field("Label3", QStringLiteral("Max Uplaof Speed"), "edtMaxUp", false, nullptr).first;
    edtMaxDown =
        field("Label4", QStringLiteral("Max Download Speed"), "edtMaxDown", false, nullptr).first;
    std::tie(edtDownDir, btnDownDir) =
        field("Label5", QStringLiteral("Download Directory"), "edtDownDir", true, "btnDownDir");
    std::tie(edtTmpDir, btnTmpDir) =
        field("Label8", QStringLiteral("Temporay Directory"), "edtTmpDir", true, "btnTmpDir");
    chkDiscovery =
        named(new QCheckBox(QStringLiteral("Find copies on the LAN"), tab), "chkDiscovery");
    grid->addWidget(chkDiscovery, r++, 0, 1, 2);
    // By now r is 15, one past the check box in row 14. Stretching that empty row pushes the rows
    // above it together at the top.
    grid->setRowStretch(r, 1);
    grid->setColumnMinimumWidth(0, 260);

    DirectoryListBox1 = named(new DirectoryListBox(tab), "DirectoryListBox1");
    ListViewGuard::install(DirectoryListBox1, nullptr);
    // The grid beside it has no stretch factor in this row, so the directory list takes the extra
    // width.
    row->addWidget(DirectoryListBox1, 1);
}
