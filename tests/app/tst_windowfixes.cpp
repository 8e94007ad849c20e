// The window as a user handles it: long texts that must not widen it, deletions that leave no
// row selected, right clicks that only open the menu, the menu's separator and the empty-file
// progress bar.
#include "app/downloadprogress.h"
#include "app/panelstatusbar.h"
#include "app/sessiontexts.h"
#include "app/tfrmmain.h"
#include "common/recorders.h"
#include "windowfixture.h"
#include "session/mornetsession.h"
#include "core/rowlistmodel.h"
#include "transfer/downloader.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QRawFont>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <memory>

namespace {

// The name that widened the window when it was downloaded.
const QString kLongName =
    QStringLiteral("Very_Long_Recording_Of_The_Spring_Festival_Concert_In_Seoul_2004_Part_1.mp3");

QPoint rowCentre(QAbstractItemView *view, int row)
{
    return view->visualRect(view->model()->index(row, 0)).center();
}

// A right click as the platform delivers it: the press, the context menu event it brings, the
// release (which the open menu takes, as it would on screen).
void rightClick(QWidget *target, const QPoint &pos)
{
    QTest::mousePress(target, Qt::RightButton, {}, pos);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, pos, target->mapToGlobal(pos));
    QApplication::sendEvent(target, &menuEvent);
    QTest::mouseRelease(target, Qt::RightButton, {}, pos);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

bool anyRowSelected(QAbstractItemView *view)
{
    return !view->selectionModel()->selectedIndexes().isEmpty();
}

} // namespace

class TestWindowFixes : public QObject, private WindowFixture
{
    Q_OBJECT

private:
    void openWindow()
    {
        StartedWindow started = startWindow();
        m_session = std::move(started.session);
        m_window = std::move(started.window);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    template <typename T>
    T *control(const QString &name)
    {
        T *c = m_window->findChild<T *>(name);
        if (!c)
            qFatal("no control %s", qPrintable(name));
        return c;
    }

    void showTabOf(QWidget *widget)
    {
        auto *tabs = control<QTabWidget>(QStringLiteral("PageControl1"));
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->widget(i)->isAncestorOf(widget))
                tabs->setCurrentIndex(i);
        }
    }

    // Shows the tab that holds the list and fills it.
    QAbstractItemView *listWithRows(const QString &name, const QList<QByteArray> &rows)
    {
        auto *view = control<QAbstractItemView>(name);
        showTabOf(view);
        // The results table shows the session's result list through a model of its own.
        auto *list = name == QStringLiteral("lstSearch")
                         ? const_cast<RowListModel *>(m_session->searchRows())
                         : qobject_cast<RowListModel *>(view->model());
        list->setRows(rows);
        return view;
    }

    // The window goes before the session it shows.
    std::unique_ptr<MornetSession> m_session;
    std::unique_ptr<TfrmMain> m_window;

private slots:
    void init()
    {
        setUpFixture();
        openWindow();
    }
    void cleanup()
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        m_window.reset();
        m_session.reset();
    }

    void longTextKeepsWindowSize_data();
    void longTextKeepsWindowSize();
    void deletionLeavesNoRowSelected_data();
    void deletionLeavesNoRowSelected();
    void removalByTheProgramLeavesNoRowSelected();
    void rightClickOnlyOpensMenu_data();
    void rightClickOnlyOpensMenu();
    void menuOpensOverPeerBox();
    void separatorIsALine();
    void oneFontForLatinAndHangul();
    void progressBar_data();
    void progressBar();
    void progressBarDrawnAfterChanges();
    void arrowKeysRunTheClickHandler();
    void returnRunsTheObviousAction_data();
    void returnRunsTheObviousAction();
    void shortcutsOpenTabsAndRunCommands();
};

void TestWindowFixes::longTextKeepsWindowSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("file name") << "lb_filename" << kLongName;
    QTest::newRow("size") << "lb_size"
                          << QStringLiteral("123456789012345678901234567890 KByte").repeated(3);
    QTest::newRow("speed") << "lb_fast"
                           << QStringLiteral("9").repeated(120) + QStringLiteral(" KByte/sec");
    QTest::newRow("result count") << "lblResultCnt"
                                  << QStringLiteral("Result Count : ") + kLongName;
    QTest::newRow("status bar") << "StatusBar1" << QStringLiteral("Connetcting .. ") + kLongName;
}

void TestWindowFixes::longTextKeepsWindowSize()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QWidget *widget = control<QWidget>(name);
    showTabOf(widget);
    const QSize before = m_window->size();

    QPoint textPoint;
    if (auto *bar = qobject_cast<PanelStatusBar *>(widget)) {
        bar->setPanelText(1, text);
        textPoint = bar->panelRect(1).center();
    } else {
        auto *label = qobject_cast<QLabel *>(widget);
        QVERIFY(label);
        label->setText(text);
        textPoint = label->rect().center();
        // The whole text stays the label's text, and so what a screen reader reads.
        QCOMPARE(label->text(), text);
    }
    QApplication::processEvents();
    QCOMPARE(m_window->size(), before);
    QVERIFY2(m_window->minimumSizeHint().width() <= before.width(),
             qPrintable(QString::number(m_window->minimumSizeHint().width())));

    // Resting the pointer on the cut text shows it whole.
    QHelpEvent help(QEvent::ToolTip, textPoint, widget->mapToGlobal(textPoint));
    QApplication::sendEvent(widget, &help);
    QTRY_COMPARE(QToolTip::text(), text);
    QToolTip::hideText();
}

void TestWindowFixes::deletionLeavesNoRowSelected_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("list");

    QTest::newRow("server") << "mnuDeleteServer"
                            << "lstServer";
    QTest::newRow("peer") << "mnuDeletePeer"
                          << "lstAllPeer";
    QTest::newRow("reservation") << "mnuCancleDown"
                                 << "lstDown";
}

void TestWindowFixes::deletionLeavesNoRowSelected()
{
    QFETCH(QString, action);
    QFETCH(QString, list);
    QAbstractItemView *view = listWithRows(list, {"a", "b", "c", "d"});
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, 1));
    QVERIFY(anyRowSelected(view));

    auto *entry = control<QAction>(action);
    entry->trigger();
    QCOMPARE(rowsOf(view), (QStringList{"a", "c", "d"}));
    QVERIFY(!anyRowSelected(view));
    // The same entry again removes nothing: the user picked no other row.
    entry->trigger();
    QCOMPARE(rowsOf(view), (QStringList{"a", "c", "d"}));

    // Nor after deleting the last row, where a neighbour lies only above.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, 2));
    entry->trigger();
    QCOMPARE(rowsOf(view), (QStringList{"a", "c"}));
    QVERIFY(!anyRowSelected(view));
}

// The queue takes its first reservation when a download starts; a user's choice of that row
// must not pass to the next one.
void TestWindowFixes::removalByTheProgramLeavesNoRowSelected()
{
    QAbstractItemView *view = listWithRows(QStringLiteral("lstDown"), {"a", "b", "c"});
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, 0));
    qobject_cast<RowListModel *>(view->model())->removeAt(0);
    QVERIFY(!anyRowSelected(view));

    // A row removed elsewhere leaves the user's choice on the row it was.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, 1));
    qobject_cast<RowListModel *>(view->model())->removeAt(0);
    QCOMPARE(view->selectionModel()->selectedIndexes().size(), 1);
    QCOMPARE(view->selectionModel()->selectedIndexes().first().data().toString(),
             QStringLiteral("c"));
}

void TestWindowFixes::rightClickOnlyOpensMenu_data()
{
    QTest::addColumn<QString>("list");
    for (const char *name : {"lstSearch", "lstServer", "lstOnline", "lstAllPeer", "lstDown"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestWindowFixes::rightClickOnlyOpensMenu()
{
    QFETCH(QString, list);
    QAbstractItemView *view = listWithRows(list, {"10.203.0.1", "10.203.0.2", "10.203.0.3"});
    auto *menu = control<QMenu>(QStringLiteral("PopupMenu1"));
    QSignalSpy doubleClicks(view, &QAbstractItemView::doubleClicked);
    QSignalSpy clicks(view, &QAbstractItemView::clicked);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, 0));
    QCOMPARE(clicks.size(), 1);

    rightClick(view->viewport(), rowCentre(view, 2));
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
    // Whole rows: a row of the results table is one row of three cells.
    QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(view->selectionModel()->selectedRows().first().row(), 0);
    QCOMPARE(clicks.size(), 1);

    // Neither the right nor the middle button's double click acts.
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mouseDClick(view->viewport(), button, {}, rowCentre(view, 1));
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    }
    QCOMPARE(doubleClicks.size(), 0);
    QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(view->selectionModel()->selectedRows().first().row(), 0);
    QVERIFY(m_display.messages.isEmpty());
    QVERIFY(m_display.exceptions.isEmpty());
}

void TestWindowFixes::menuOpensOverPeerBox()
{
    auto *box = control<QComboBox>(QStringLiteral("cbxPeer"));
    showTabOf(box);
    box->addItem(QStringLiteral("kim | 10.203.0.1"));
    rightClick(box, box->rect().center());
    QTRY_VERIFY(control<QMenu>(QStringLiteral("PopupMenu1"))->isVisible());
    QVERIFY(!box->view()->isVisible());
}

void TestWindowFixes::separatorIsALine()
{
    auto *menu = control<QMenu>(QStringLiteral("PopupMenu1"));
    auto *separator = control<QAction>(QStringLiteral("N1"));
    QVERIFY(separator->isSeparator());
    menu->popup(m_window->mapToGlobal(QPoint(10, 10)));
    QTRY_VERIFY(menu->isVisible());
    // A separator that carries a text is drawn as a titled row as tall as an entry.
    const int separatorHeight = menu->actionGeometry(separator).height();
    const int entryHeight =
        menu->actionGeometry(control<QAction>(QStringLiteral("mnuOnLine"))).height();
    QVERIFY2(separatorHeight < entryHeight / 2,
             qPrintable(QStringLiteral("%1 against %2").arg(separatorHeight).arg(entryHeight)));
    menu->hide();
}

// Rows in Korean and in English are drawn in one face: every control uses the window's font,
// and that font itself holds both scripts, so nothing falls back to another face.
void TestWindowFixes::oneFontForLatinAndHangul()
{
    const QFont font = m_window->font();
    const QRawFont raw = QRawFont::fromFont(font);
    QVERIFY(raw.isValid());
    for (char32_t c : {U'A', U'z', U'.', U'0', U'가', U'힣', U'서', U'버'})
        QVERIFY2(raw.supportsCharacter(c),
                 qPrintable(QString::fromUcs4(&c, 1) + QStringLiteral(" in ") + raw.familyName()));
    for (QWidget *w : m_window->findChildren<QWidget *>()) {
        QVERIFY2(QFontInfo(w->font()).family() == QFontInfo(font).family(),
                 qPrintable(w->objectName()));
        QCOMPARE(w->font().pixelSize(), font.pixelSize());
    }
    auto *menu = control<QMenu>(QStringLiteral("PopupMenu1"));
    QCOMPARE(QFontInfo(menu->font()).family(), QFontInfo(font).family());
}

void TestWindowFixes::progressBar_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("percent");

    QTest::newRow("empty file is complete") << 0 << 0 << 100;
    QTest::newRow("half") << 1000 << 500 << 50;
    QTest::newRow("resting after a download") << 1000 << 0 << 0;
    QTest::newRow("whole") << 250000 << 250000 << 100;
}

void TestWindowFixes::progressBar()
{
    QFETCH(int, maximum);
    QFETCH(int, position);
    QFETCH(int, percent);
    auto *bar = control<QProgressBar>(QStringLiteral("pbDown"));
    showDownloadProgress(bar, maximum, position);
    // Equal ends make QProgressBar draw its busy animation instead of any fill.
    QVERIFY(bar->maximum() > bar->minimum());
    QCOMPARE(100 * (bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum()), percent);
}

void TestWindowFixes::progressBarDrawnAfterChanges()
{
    // A queue of small files changes the bar several times a file; drawing it inside each change
    // cost more than the downloads.
    auto *bar = control<QProgressBar>(QStringLiteral("pbDown"));
    constexpr int kChanges = 50;
    PaintCounter paints(bar);
    for (int i = 1; i <= kChanges; ++i)
        emit m_session->downloader()->progressChanged(kChanges, i);
    QCOMPARE(paints.count, 0);
    QCOMPARE(bar->value(), kChanges);
    QTRY_VERIFY(paints.count > 0);
}

void TestWindowFixes::arrowKeysRunTheClickHandler()
{
    QAbstractItemView *view =
        listWithRows("lstServer", {"10.203.24.1", "10.203.24.2", "10.203.24.3"});
    auto *address = control<QLineEdit>("edtServerIp");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, 0));
    QCOMPARE(address->text(), QStringLiteral("10.203.24.1"));
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(address->text(), QStringLiteral("10.203.24.2"));
    QTest::keyClick(view, Qt::Key_End);
    QCOMPARE(address->text(), QStringLiteral("10.203.24.3"));
    // Rows deleted or replaced under the selection move no text and raise no box.
    control<QAction>("mnuDeleteServer")->trigger();
    qobject_cast<RowListModel *>(view->model())->setRows({"10.203.24.7"});
    QCOMPARE(address->text(), QStringLiteral("10.203.24.3"));
    QVERIFY(m_display.messages.isEmpty() && m_display.exceptions.isEmpty());
}

void TestWindowFixes::returnRunsTheObviousAction_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("list"); // filled with one selected row first, when not empty
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("result"); // the result count shown after, or empty
    QTest::addColumn<QStringList>("messages");
    const QStringList cannotDown{QString::fromUtf8("다운로드 받을수 없습니다.")};
    const QStringList cannotConnect{QString::fromUtf16(SessionTexts::kConnectFailed)};
    QTest::newRow("search field") << "edtSearch"
                                  << "" << QByteArray() << "Result Count :0" << QStringList();
    QTest::newRow("search button") << "btnSearch"
                                   << "" << QByteArray() << "Result Count :0" << QStringList();
    // Rows whose address cannot be dialled: the command runs and says so, and nothing leaves.
    QTest::newRow("result row") << "lstSearch"
                                << "lstSearch" << QByteArray("nowhere | a.txt |    1 KB") << ""
                                << cannotDown;
    QTest::newRow("down button") << "btnDown"
                                 << "lstSearch" << QByteArray("nowhere | a.txt |    1 KB") << ""
                                 << cannotDown;
    // Neither an address nor a computer's name, so no look-up leaves the machine either.
    QTest::newRow("server row") << "lstServer"
                                << "lstServer" << QByteArray("no where") << "" << cannotConnect;
    QTest::newRow("address field") << "edtServerIp"
                                   << "lstServer" << QByteArray("no where") << "" << cannotConnect;
}

void TestWindowFixes::returnRunsTheObviousAction()
{
    QFETCH(QString, control);
    QFETCH(QString, list);
    QFETCH(QByteArray, row);
    QFETCH(QString, result);
    QFETCH(QStringList, messages);
    if (!list.isEmpty()) {
        QAbstractItemView *view = listWithRows(list, {row});
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, 0));
    }
    auto *target = this->control<QWidget>(control);
    showTabOf(target);
    QCOMPARE(m_display.messages, QStringList());
    QTest::keyClick(target, Qt::Key_Return);
    QTRY_COMPARE(m_display.messages, messages);
    if (!result.isEmpty())
        QCOMPARE(this->control<QLabel>("lblResultCnt")->text(), result);
}

void TestWindowFixes::shortcutsOpenTabsAndRunCommands()
{
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto *tabs = control<QTabWidget>("PageControl1");
    for (int i = 0; i < tabs->count(); ++i) {
        QTest::keyClick(m_window.get(), Qt::Key(Qt::Key_1 + i), Qt::AltModifier);
        QCOMPARE(tabs->currentIndex(), i);
        QCOMPARE(tabs->tabToolTip(i), QStringLiteral("Alt+%1").arg(i + 1));
    }
    QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(tabs->currentIndex(), 0);
    QTRY_COMPARE(QApplication::focusWidget(), control<QWidget>("edtSearch"));
    QVERIFY(control<QWidget>("edtSearch")->toolTip().endsWith(" (Ctrl+F)"));
    // Connect by its key: with no address typed, the window asks for one.
    QTest::keyClick(m_window.get(), Qt::Key_K, Qt::ControlModifier);
    QTRY_COMPARE(m_display.messages,
                 QStringList{QString::fromUtf16(SessionTexts::kEnterServerAddress)});
}

QTEST_MAIN(TestWindowFixes)
#include "tst_windowfixes.moc"
