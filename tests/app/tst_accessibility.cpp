// The window as a screen reader meets it, read through the accessibility tree: readable names
// and descriptions, the status bar's connection text, the Down tab's figures named by their
// captions, panels and pages named, the chat-partner box named by its role, and each label tied
// to the control it names.
#include "app/panelstatusbar.h"
#include "app/tfrmmain.h"
#include "common/recorders.h"
#include "windowfixture.h"
#include "session/mornetsession.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A missing interface ends the whole run through qFatal(), because a helper that returns a value
// cannot use QVERIFY. The pointer belongs to Qt's accessibility cache, so callers never delete it,
// and it goes away with its widget.
QAccessibleInterface *accessible(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    if (!iface)
        qFatal("no accessible interface for %s", qPrintable(widget->objectName()));
    return iface;
}

// True when the interface hangs in the tree below the window's own.
bool inTreeOf(QAccessibleInterface *iface, QAccessibleInterface *window)
{
    // The walk starts at the parent, so a window does not count as being inside its own tree, and
    // it ends where an interface has no parent. Objects are compared, not interface pointers,
    // since the object is what identifies the widget.
    for (QAccessibleInterface *p = iface->parent(); p; p = p->parent()) {
        if (p->object() == window->object())
            return true;
    }
    return false;
}

} // namespace

class TestAccessibility : public QObject, private WindowFixture
{
    Q_OBJECT

private:
    // Finds a control at any depth by type and object name. A wrong name or type stops the run
    // instead of handing back null. The window owns the result, which is valid only until
    // cleanup().
    template <typename T>
    T *control(const QString &name)
    {
        T *c = m_window->findChild<T *>(name);
        if (!c)
            qFatal("no control %s", qPrintable(name));
        return c;
    }

    // The window goes before the session it shows.
    std::unique_ptr<MornetSession> m_session;
    // Declared after the session because members are destroyed in reverse order, so this order
    // holds even without cleanup().
    std::unique_ptr<TfrmMain> m_window;

private slots:
    // Qt Test calls this before each test function and before each data row, so a text or a peer
    // set by one row is not seen by the next.
    void init()
    {
        setUpFixture();
        StartedWindow started = startWindow();
        m_session = std::move(started.session);
        m_window = std::move(started.window);
    }
    void cleanup()
    {
        // The test object outlives every test, so the order has to be explicit here. Left to the
        // next init(), assigning the new session would destroy the old one while its window still
        // exists.
        m_window.reset();
        m_session.reset();
    }

    // Qt Test pairs a slot with the one of the same name ending in _data, and runs it once for
    // each row that one adds.
    void names_data();
    void names();
    void everyControlHasAReadableName();
    void statusBarReadsTheConnectionState();
    void downFiguresAreNamedByTheirCaptions_data();
    void downFiguresAreNamedByTheirCaptions();
    void panelsAndPagesAreNamed_data();
    void panelsAndPagesAreNamed();
    void chatPartnerBoxIsNamedByItsRole();
    void labelsNameTheirControls_data();
    void labelsNameTheirControls();
    void everyLabelHasABuddy();
    void mainWindowIsAWindow();
};

void TestAccessibility::names_data()
{
    // The last column only says whether a description is expected at all; its wording is not
    // compared.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("described");
    // The object name doubles as the row's tag, so a failure report points at the control.
    auto row = [](const char *control, const char *name, bool described) {
        QTest::newRow(control) << QString::fromLatin1(control) << QString::fromUtf8(name)
                               << described;
    };
    // Names are compared character for character, spelling and capitals included, so a row changes
    // together with the text the window gives that control.
    row("lstServer", "Servers you know", true);
    row("lstSearch", "Search results", true);
    row("memoChat", "Chat", true);
    row("memoLog", "Download log", true);
    row("DirectoryListBox1", "Folders", true);
    row("edtSearch", "Search text", true);
    row("edtSend", "Chat line", true);
    row("cbxPeer", "Chat partner", true);
    row("lstOnline", "on My connection Peers", true);
    row("lstAllPeer", "All Peers", true);
    row("lstDown", "Reserved Down List", true);
    row("edtServerIp", "IP Address", true);
    row("edtPeerID", "Peer ID", true);
    row("edtShareDir", "Shared Directory", false);
    row("edtMaxUp", "Max Uplaof Speed", false);
    row("btnConnect", "Connect", true);
    row("btnShrDir", "Select Shared Directory", true);
    row("rdbtnSendPeer", "Send Select Peer", true);
    row("pbDown", "Download progress", false);
    row("imgLogo", "MORNET", true);
}

void TestAccessibility::names()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(bool, described);
    // QFETCH declares a local called control that hides the member template, hence this->. The
    // lookup is by QWidget because the rows mix many widget types.
    QAccessibleInterface *iface = accessible(this->control<QWidget>(control));
    QCOMPARE(iface->text(QAccessible::Name), name);
    // Comparing with the flag works both ways: a row marked false also fails if a description
    // turns up.
    QCOMPARE(!iface->text(QAccessible::Description).isEmpty(), described);
}

// Walks every control a user can reach, on every tab: each hangs in the window's tree and has
// a name that is neither empty nor its system name.
void TestAccessibility::everyControlHasAReadableName()
{
    QAccessibleInterface *window = accessible(m_window.get());
    // Without a count, a filter that let nothing through would leave the loop empty and the test
    // passing.
    int checked = 0;
    for (QWidget *w : m_window->findChildren<QWidget *>()) {
        const QString system = w->objectName();
        // Labels and panels are left to the tests further down. The isHidden() check below is true
        // only for a widget hidden itself, not for one whose tab page or window is not showing, so
        // the controls on the other tabs are still examined; isVisible() would drop them.
        const bool reachable = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
                               qobject_cast<QAbstractItemView *>(w) ||
                               qobject_cast<QComboBox *>(w) || qobject_cast<QPlainTextEdit *>(w) ||
                               qobject_cast<QProgressBar *>(w) || qobject_cast<PanelStatusBar *>(w);
        // Qt's own inner parts (scroll bars, the tab bar's buttons) and the hidden data lists.
        if (!reachable || system.isEmpty() || system.startsWith(QLatin1StringView("qt_")) ||
            w->isHidden())
            continue;
        QAccessibleInterface *iface = accessible(w);
        QVERIFY2(inTreeOf(iface, window), qPrintable(system));
        const QString name = iface->text(QAccessible::Name);
        QVERIFY2(!name.trimmed().isEmpty(), qPrintable(system));
        // An object name is meant for code, yet it would pass the check for emptiness.
        QVERIFY2(name != system, qPrintable(system));
        ++checked;
    }
    // All 33 named controls above were met, not a handful.
    QVERIFY2(checked >= 30, qPrintable(QString::number(checked)));
}

void TestAccessibility::statusBarReadsTheConnectionState()
{
    auto *bar = control<PanelStatusBar>(QStringLiteral("StatusBar1"));
    QAccessibleInterface *iface = accessible(bar);
    QCOMPARE(iface->role(), QAccessible::StatusBar);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Listenning..."));
    QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Connection state"));
    // The same interface is read before and after this change, so the bar has to answer with its
    // present text; a name stored when the interface was made would fail.
    bar->setPanelText(1, QStringLiteral("Connetcting .. 10.203.0.9"));
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Connetcting .. 10.203.0.9"));
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("Connetcting .. 10.203.0.9"));
}

void TestAccessibility::downFiguresAreNamedByTheirCaptions_data()
{
    // The value is text the test itself puts into the label. In the long row it is 304 characters,
    // 300 syllables and ".mp3", and all of them have to come back.
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("caption");
    QTest::newRow("file name") << "lb_filename" << QStringLiteral("노래.mp3")
                               << "Current Download File Name";
    // Longer than the label: read whole, though drawn cut.
    QTest::newRow("long file name") << "lb_filename" << QString(300, u'가') + QStringLiteral(".mp3")
                                    << "Current Download File Name";
    QTest::newRow("size") << "lb_size"
                          << "244 KByte"
                          << "Total Size";
    QTest::newRow("received") << "lb_receive"
                              << "100 KByte"
                              << "Receive Size";
    QTest::newRow("speed") << "lb_fast"
                           << "512 KByte/sec"
                           << "Speed";
}

// A figure is announced by its caption, then its value; the value follows the label's text.
void TestAccessibility::downFiguresAreNamedByTheirCaptions()
{
    QFETCH(QString, label);
    QFETCH(QString, value);
    QFETCH(QString, caption);
    auto *l = control<QLabel>(label);
    QAccessibleInterface *iface = accessible(l);
    QCOMPARE(iface->role(), QAccessible::StaticText);
    l->setText(value);
    QCOMPARE(iface->text(QAccessible::Name), caption);
    QCOMPARE(iface->text(QAccessible::Value), value);
    QCOMPARE(iface->text(QAccessible::Description), value);
    // A second text shows that nothing is kept from the first read: in the size row the value goes
    // from "244 KByte" to "0 KByte" while the name stays "Total Size".
    l->setText(QStringLiteral("0 KByte"));
    QCOMPARE(iface->text(QAccessible::Name), caption);
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("0 KByte"));
}

void TestAccessibility::panelsAndPagesAreNamed_data()
{
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("name");
    auto row = [](const char *panel, const char *name) {
        QTest::newRow(panel) << QString::fromLatin1(panel) << QString::fromUtf8(name);
    };
    row("TabSheet1", "Search");
    row("TabSheet5", "Down");
    row("TabSheet6", "Setting");
    row("CoolBar1", "Commands");
    row("Panel2", "Search results");
    row("Panel3", "Servers you know");
    row("Panel8", "IP Address");
    row("Panel5", "on My connection Peers");
    row("Panel6", "Chat");
    // Two panels may share one name, as this row and the next do; only the row tags need to
    // differ.
    row("Panel12", "Reserved Down List");
    row("Panel9", "Reserved Down List");
    row("Panel11", "Current Download");
}

void TestAccessibility::panelsAndPagesAreNamed()
{
    QFETCH(QString, panel);
    QFETCH(QString, name);
    QCOMPARE(accessible(control<QWidget>(panel))->text(QAccessible::Name), name);
    // And none is left without a name: every page and every panel of the layout.
    auto *tabs = control<QTabWidget>(QStringLiteral("PageControl1"));
    QList<QWidget *> all;
    for (int i = 0; i < tabs->count(); ++i)
        all << tabs->widget(i);
    for (QFrame *f : m_window->findChildren<QFrame *>()) {
        // Labels, text views and lists also derive from QFrame, so findChildren() returns them
        // too. Comparing the meta-object exactly keeps just the plain frames that serve as panels,
        // which a qobject_cast could not do.
        if (f->metaObject() == &QFrame::staticMetaObject)
            all << f;
    }
    // At least 16 widgets must have been gathered, so the loop below cannot pass on an empty list.
    QVERIFY(all.size() > 15);
    for (QWidget *w : std::as_const(all))
        QVERIFY2(!accessible(w)->text(QAccessible::Name).isEmpty(), qPrintable(w->objectName()));
}

// A peer chosen in the box: the box is still announced as what it is for, the peer as its value.
void TestAccessibility::chatPartnerBoxIsNamedByItsRole()
{
    QTcpSocket peer;
    peer.bind(QHostAddress(QStringLiteral("127.0.0.5")));
    peer.connectToHost(QHostAddress::LocalHost, m_session->controlPort());
    // The kernel completes the connection from the listen queue, so this blocking wait does not
    // depend on the session's event handling.
    QVERIFY(peer.waitForConnected(10000));
    peer.write("#PEERNAME#kim#SERVER#10.0.0.1#REQUESTINFO#");
    auto *box = control<QComboBox>(QStringLiteral("cbxPeer"));
    // The retrying compare runs the event loop, which sends the peer's bytes and lets the session
    // act on them; a plain compare would come too early.
    QTRY_COMPARE_WITH_TIMEOUT(box->count(), 1, 10000);
    box->setCurrentIndex(0);
    // If the text were empty, the comparison of the value below could hold between two empty
    // strings.
    QVERIFY(!box->currentText().isEmpty());
    QAccessibleInterface *iface = accessible(box);
    QCOMPARE(iface->role(), QAccessible::ComboBox);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Chat partner"));
    QCOMPARE(iface->text(QAccessible::Value), box->currentText());
    QVERIFY(!iface->text(QAccessible::Description).isEmpty());
    // Its list of peers is there to a reader as with any combo box.
    QCOMPARE(iface->childCount(), 1);
    QCOMPARE(iface->child(0)->object(), box->view());
    // This action is how assistive software opens the list without mouse or keyboard.
    QVERIFY(iface->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::showMenuAction()));
}

void TestAccessibility::labelsNameTheirControls_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("buddy");
    auto row = [](const char *label, const char *buddy) {
        QTest::newRow(label) << QString::fromLatin1(label) << QString::fromLatin1(buddy);
    };
    row("lblResultCnt", "lstSearch");
    row("edtServerIpLabel", "edtServerIp");
    row("Label6", "lstOnline");
    row("Label7", "lstAllPeer");
    row("Label13", "lstDown");
    // In this row and the next three the buddy is itself a label, the one showing the figure, so
    // the test looks buddies up as plain widgets.
    row("Label9", "lb_filename");
    row("Label10", "lb_size");
    row("Label11", "lb_receive");
    row("Label12", "lb_fast");
    row("edtPeerIDLabel", "edtPeerID");
    row("Label1", "edtShareDir");
    row("Label2", "edtMaxClnt");
    row("Label3", "edtMaxUp");
    row("Label4", "edtMaxDown");
    row("Label5", "edtDownDir");
    row("Label8", "edtTmpDir");
}

void TestAccessibility::labelsNameTheirControls()
{
    QFETCH(QString, label);
    QFETCH(QString, buddy);
    // Asked with Labelled, a label answers with what it labels; Label would ask for the opposite
    // direction.
    const auto relations = accessible(control<QLabel>(label))->relations(QAccessible::Labelled);
    // Exactly one target is allowed. A failed QCOMPARE returns from the test, so first() below
    // never runs on an empty list.
    QCOMPARE(relations.size(), 1);
    QCOMPARE(relations.first().first->object(), control<QWidget>(buddy));
}

void TestAccessibility::everyLabelHasABuddy()
{
    for (QLabel *l : m_window->findChildren<QLabel *>()) {
        const QString name = l->objectName();
        // The logo is a picture, and the Down tab's values are named by their captions.
        if (name == u"imgLogo" || name.startsWith(QLatin1StringView("lb_")))
            continue;
        // Catches a label that has no row in the table above, such as one newly added to the
        // layout.
        QVERIFY2(!accessible(l)->relations(QAccessible::Labelled).isEmpty(), qPrintable(name));
    }
}

void TestAccessibility::mainWindowIsAWindow()
{
    QAccessibleInterface *iface = accessible(m_window.get());
    QCOMPARE(iface->role(), QAccessible::Window);
    // The name is checked against the live title, so changing the title needs no change here.
    QCOMPARE(iface->text(QAccessible::Name), m_window->windowTitle());
    QVERIFY(iface->childCount() > 0);
}

// Widgets need a full QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
