// The search results as a table between two complete copies: columns a person reads, sorting
// by each column, own files and gone copies told apart, results that follow the catalogue, and
// Return or a double click on a sorted row downloading that row's file.
#include "common/twocopies.h"

#include <QAccessible>
#include <QHeaderView>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>

namespace {

// Upper limit for each polled wait; a wait ends as soon as its condition holds, so a large value
// only slows a failing run.
constexpr int kWaitMs = 30000;

// A file that cannot be opened gives "<missing>", so a poll can start before the file exists, and
// a missing file is not mistaken for an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Reads through the view's own model, so the texts come in the order the rows have after sorting.
QStringList shownColumn(QTableView *view, int column, int role = Qt::DisplayRole)
{
    QStringList texts;
    for (int i = 0; i < view->model()->rowCount(); ++i)
        texts << view->model()->index(i, column).data(role).toString();
    return texts;
}

// Gives -1 when no row has that name. The number holds only until the rows are sorted again or
// change.
int rowNamed(QTableView *view, const QString &name)
{
    return int(shownColumn(view, SearchResults::NameColumn).indexOf(name));
}

// The geometry checks and mouse clicks of the tests need a laid-out, exposed window, so call this
// before them.
void showSearchTab(Copy &copy)
{
    copy.window->show();
    copy.control<QTabWidget>("PageControl1")->setCurrentIndex(0);
    // On failure this returns from the helper only; the calling test runs on with the failure
    // recorded.
    QVERIFY(QTest::qWaitForWindowExposed(copy.window.get()));
}

} // namespace

// Each test builds its own copies, so nothing carries over from one to the next.
class TestSearchTable : public QObject
{
    Q_OBJECT

private slots:
    void columnsReadWellAtTheDefaultSize();
    void resultsFollowAndSortedRowsDownload_data();
    void resultsFollowAndSortedRowsDownload();
    void ownAndGoneRowsShowAsSuch();
};

void TestSearchTable::columnsReadWellAtTheDefaultSize()
{
    Copy a("kim", QStringLiteral("127.0.0.2"));
    a.start();
    showSearchTab(a);
    // The widths below are judged at this size, so it is pinned first.
    QCOMPARE(a.window->size(), QSize(722, 529));
    auto *view = a.control<QTableView>("lstSearch");
    QHeaderView *header = view->horizontalHeader();
    QCOMPARE(view->model()->columnCount(), 3);
    QStringList titles;
    for (int c = 0; c < 3; ++c)
        titles << view->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, (QStringList{"Name", "Size", "Shared by"}));
    // All three fit side by side, the name widest, with no scrolling sideways.
    QCOMPARE(header->length(), view->viewport()->width());
    QVERIFY(!view->horizontalScrollBar()->isVisible());
    QVERIFY2(header->sectionSize(0) >= 200, qPrintable(QString::number(header->sectionSize(0))));
    // Measured in the view's own font, so the check holds whatever font is in use.
    QVERIFY(header->sectionSize(1) >= view->fontMetrics().horizontalAdvance("1023 bytes"));
    QVERIFY(header->sectionSize(2) >=
            view->fontMetrics().horizontalAdvance("kim (255.255.255.255)"));
}

void TestSearchTable::resultsFollowAndSortedRowsDownload_data()
{
    QTest::addColumn<bool>("byReturn");
    QTest::newRow("Return") << true;
    QTest::newRow("double click") << false;
}

void TestSearchTable::resultsFollowAndSortedRowsDownload()
{
    QFETCH(bool, byReturn);
    Copy b("lee", QStringLiteral("127.0.0.1"));
    // By text "9.7 KB" sorts after "1.9 MB"; by bytes the largest comes first, descending.
    const QByteArray large(2000 * 1024, 'L'), middle(10000, 'M'), small(300, 's');
    // The sizes are chosen so that order by text and order by bytes are exact opposites.
    b.share(QStringLiteral("b-large.bin"), large);
    b.share(QStringLiteral("a-middle.bin"), middle);
    b.share(QStringLiteral("c-small.bin"), small);
    b.start();
    // Built after b has started, because it takes both port numbers from b's session.
    Copy a("kim", QStringLiteral("127.0.0.2"), b.session->controlPort(), b.session->filePort());
    a.start();
    showSearchTab(a);

    // Searched before anything is known: the results fill as the catalogue arrives.
    a.control<QLineEdit>("edtSearch")->setText(QStringLiteral("bin"));
    QTest::keyClick(a.control<QLineEdit>("edtSearch"), Qt::Key_Return);
    QCOMPARE(a.control<QLabel>("lblResultCnt")->text(), QStringLiteral("Result Count :0"));
    a.control<QLineEdit>("edtServerIp")->setText(QStringLiteral("127.0.0.1"));
    a.click("btnConnect");
    auto *view = a.control<QTableView>("lstSearch");
    // No second search is made, so these rows can only come from the earlier search being
    // refreshed.
    QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(), 3, kWaitMs);
    QCOMPARE(a.control<QLabel>("lblResultCnt")->text(), QStringLiteral("Result Count :3"));
    QCOMPARE(shownColumn(view, SearchResults::SharerColumn),
             QStringList(3, QStringLiteral("lee (127.0.0.1)")));

    // Sorted by name, then by size (bytes, largest first on the second click).
    QHeaderView *header = view->horizontalHeader();
    // The header takes mouse events on its viewport; 5 pixels in keeps the click inside the
    // section, off its left border.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    QCOMPARE(shownColumn(view, 0), (QStringList{"a-middle.bin", "b-large.bin", "c-small.bin"}));
    const QPoint sizeTitle(header->sectionViewportPosition(1) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeTitle);
    // Expected texts rest on whole kilobytes: 300 bytes is 0 KB, shown as "under 1 KB"; 10000
    // bytes is 9 KB, shown as "9.0 KB"; 2000 KB / 1024 is 1.95, cut to "1.9 MB".
    QCOMPARE(shownColumn(view, 1), (QStringList{"under 1 KB", "9.0 KB", "1.9 MB"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeTitle);
    QCOMPARE(shownColumn(view, 0), (QStringList{"b-large.bin", "a-middle.bin", "c-small.bin"}));

    // The row chosen in the sorted table is the one downloaded.
    const QPoint second = view->visualRect(view->model()->index(1, 0)).center();
    // This click makes the row current, which Return acts on; the double click goes to the same
    // point.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second);
    if (byReturn)
        QTest::keyClick(view, Qt::Key_Return);
    else
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, second);
    // Compares the whole content, so a file still being written keeps the wait going.
    QTRY_COMPARE_WITH_TIMEOUT(fileBytes(QDir(a.downPath()).filePath("a-middle.bin")), middle,
                              kWaitMs);
    QVERIFY(!QFile::exists(QDir(a.downPath()).filePath("b-large.bin")));
    QCOMPARE(a.display.messages, QStringList());
    QCOMPARE(a.display.exceptions, QStringList());
}

void TestSearchTable::ownAndGoneRowsShowAsSuch()
{
    Copy b("lee", QStringLiteral("127.0.0.1"));
    b.share(QStringLiteral("theirs.txt"), "t");
    b.start();
    Copy a("kim", QStringLiteral("127.0.0.2"), b.session->controlPort(), b.session->filePort());
    a.share(QStringLiteral("mine.txt"), "m");
    a.start();
    showSearchTab(a);
    a.control<QLineEdit>("edtServerIp")->setText(QStringLiteral("127.0.0.1"));
    a.click("btnConnect");
    // One own entry and one from b; searching only after both are listed lets the rows be looked
    // up at once.
    QTRY_COMPARE_WITH_TIMEOUT(a.rows("FileList").size(), 2, kWaitMs);
    a.control<QLineEdit>("edtSearch")->setText(QStringLiteral("txt"));
    a.click("btnSearch");
    auto *view = a.control<QTableView>("lstSearch");
    // Looked up by name, since the order is not fixed here. Both numbers are used to the end of
    // the test, so nothing may sort the table in between.
    const int mine = rowNamed(view, "mine.txt"), theirs = rowNamed(view, "theirs.txt");
    QVERIFY(mine >= 0 && theirs >= 0);
    const QAbstractItemModel *m = view->model();

    // Own files: marked in words (for every reader) and in italics.
    QCOMPARE(m->index(mine, 2).data().toString(), QStringLiteral("You (127.0.0.2)"));
    QVERIFY(m->index(mine, 0).data(Qt::FontRole).value<QFont>().italic());
    // A row without a font role also passes: an empty variant yields a default font, which is not
    // italic.
    QVERIFY(!m->index(theirs, 0).data(Qt::FontRole).value<QFont>().italic());
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(view);
    // Either pointer may be null, so both are checked before a cell is asked for.
    QVERIFY(table && table->tableInterface());
    QAccessibleInterface *cell = table->tableInterface()->cellAt(mine, 0);
    QVERIFY(cell);
    QVERIFY2(cell->text(QAccessible::Name).contains(QStringLiteral("your own file")),
             qPrintable(cell->text(QAccessible::Name)));

    // The other copy quits: its row greys, says why, and stays; the own row does not.
    const QColor normal = view->palette().color(QPalette::Active, QPalette::Text);
    // Must hold before b quits, or the wait below would pass without any change having happened.
    QVERIFY(!m->index(theirs, 0).data(Qt::ForegroundRole).isValid());
    b.end();
    QTRY_VERIFY_WITH_TIMEOUT(m->index(theirs, 0).data(Qt::ForegroundRole).isValid(), kWaitMs);
    // A valid brush alone could still paint the ordinary text colour, so the colour itself is
    // compared.
    QVERIFY(m->index(theirs, 0).data(Qt::ForegroundRole).value<QBrush>().color() != normal);
    QVERIFY(m->index(theirs, 0).data(Qt::ToolTipRole).toString().contains("no longer connected"));
    QVERIFY(!m->index(mine, 0).data(Qt::ForegroundRole).isValid());
    QCOMPARE(m->rowCount(), 2);
}

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestSearchTable)
#include "tst_searchtable.moc"
