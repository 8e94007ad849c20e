// The log view under a burst of lines: nothing lost or reordered, each line its own paragraph,
// the first line of a quiet spell shown at once, and a burst laid out on screen once rather than
// line by line.
#include "app/batchedlog.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTest>

using namespace std::chrono_literals;

class TestBatchedLog : public QObject
{
    Q_OBJECT

private slots:
    void burstArrivesWholeAndInOrder();
    void firstLineAfterQuietShowsAtOnce();
    void burstIsOneChange();
};

void TestBatchedLog::burstArrivesWholeAndInOrder()
{
    QPlainTextEdit view;
    BatchedLog log(&view, 50ms);
    QStringList sent;
    for (int i = 0; i < 500; ++i) {
        sent << QStringLiteral("file%1.bin Down OK").arg(i);
        log.append(sent.constLast());
    }
    QTRY_COMPARE(view.toPlainText(), sent.join(QLatin1Char('\n')));
    QCOMPARE(view.blockCount(), 500);
    // A later line goes below, after the batch.
    log.append(QStringLiteral("last"));
    QTRY_COMPARE(view.document()->lastBlock().text(), QStringLiteral("last"));
    QCOMPARE(view.blockCount(), 501);
}

void TestBatchedLog::firstLineAfterQuietShowsAtOnce()
{
    QPlainTextEdit view;
    BatchedLog log(&view, 50ms);
    log.append(QStringLiteral("one"));
    QCOMPARE(view.toPlainText(), QStringLiteral("one"));
    log.append(QStringLiteral("two"));
    QCOMPARE(view.toPlainText(), QStringLiteral("one"));
    QTRY_COMPARE(view.toPlainText(), QStringLiteral("one\ntwo"));
    // The interval after the batch passes with no line: the next one shows at once again.
    QTest::qWait(150);
    log.append(QStringLiteral("three"));
    QCOMPARE(view.toPlainText(), QStringLiteral("one\ntwo\nthree"));
    log.flush();
    QCOMPARE(view.toPlainText(), QStringLiteral("one\ntwo\nthree"));
}

void TestBatchedLog::burstIsOneChange()
{
    QPlainTextEdit view;
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    BatchedLog log(&view, 50ms);
    int changes = 0;
    connect(view.document(), &QTextDocument::contentsChange, this, [&] { ++changes; });
    for (int i = 0; i < 200; ++i)
        log.append(QStringLiteral("line %1").arg(i));
    QTRY_COMPARE(view.blockCount(), 200);
    QCOMPARE(changes, 2);
    // Still follows the end, as a log does.
    QTRY_COMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
}

QTEST_MAIN(TestBatchedLog)
#include "tst_batchedlog.moc"
