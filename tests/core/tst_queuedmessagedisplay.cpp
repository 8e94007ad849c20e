// The queue in front of the boxes: never a box inside a box, reports in arrival order, equal
// waiting reports once, and a bound whose overflow goes to standard error.
#include "core/queuedmessagedisplay.h"

#include <QMap>
#include <QTest>

#include <algorithm>

namespace {

// A report as a test row spells it: "M:<text>" a message, "E:<text>" an exception, either
// with "|<reason>" after the text when the box shows a reason beside it.
void raise(MessageDisplay &display, const QString &report)
{
    const QString text = report.mid(2).section(u'|', 0, 0);
    const QString reason = report.mid(2).section(u'|', 1);
    const bool message = report.startsWith(u"M:");
    if (reason.isEmpty() && message)
        display.showMessage(text);
    else if (reason.isEmpty())
        display.showException(text);
    else if (message)
        display.showMessageWithReason(text, reason);
    else
        display.showExceptionWithReason(text, reason);
}

// While a box is open: the reports raised then, keyed by the box (as ScriptedSink spells it).
using Script = QMap<QString, QStringList>;

// Records each box as "M:<text>" or "E:<text as shown>", with "|<reason>" when it has one. While a
// box is open it raises the reports its script gives for that box (the first time it is shown), as
// socket events would from inside the box's own event loop.
class ScriptedSink : public MessageDisplay
{
public:
    void showMessage(const QString &text) override { show(QStringLiteral("M:") + text); }
    void showException(const QString &message) override
    {
        show(QStringLiteral("E:") + exceptionText(message));
    }
    void showMessageWithReason(const QString &text, const QString &reason) override
    {
        show(QStringLiteral("M:") + text + u'|' + reason);
    }
    void showExceptionWithReason(const QString &message, const QString &reason) override
    {
        show(QStringLiteral("E:") + exceptionText(message) + u'|' + reason);
    }

    MessageDisplay *queue = nullptr;
    Script script;
    QStringList shown;
    int mostOpen = 0;

private:
    void show(const QString &box)
    {
        ++m_open;
        mostOpen = std::max(mostOpen, m_open);
        shown.append(box);
        for (const QString &report : script.take(box))
            raise(*queue, report);
        --m_open;
    }

    int m_open = 0;
};

// Collects the lines the program writes to standard error while it lives: they all pass through
// Qt's message handler.
class CapturedStderr
{
public:
    CapturedStderr()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&CapturedStderr::take);
    }
    ~CapturedStderr() { restore(); }

    QStringList lines()
    {
        restore();
        return s_lines;
    }

private:
    static void take(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        s_lines.append(message);
    }
    void restore()
    {
        if (!m_installed)
            return;
        qInstallMessageHandler(m_previous);
        m_installed = false;
    }

    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
    bool m_installed = true;
};

QStringList numbered(const QString &prefix, int from, int to)
{
    QStringList out;
    for (int i = from; i < to; ++i)
        out << prefix + QString::number(i);
    return out;
}

} // namespace

class TestQueuedMessageDisplay : public QObject
{
    Q_OBJECT

private slots:
    void queue_data();
    void queue();
};

void TestQueuedMessageDisplay::queue_data()
{
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<Script>("script");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("overflow");

    constexpr int kMax = int(QueuedMessageDisplay::kMaxWaitingReports);
    const QStringList none;

    QTest::newRow("nothing open: shown at once")
        << QStringList{"M:a"} << Script{} << QStringList{"M:a"} << none;
    QTest::newRow("exception text as it was given")
        << QStringList{"E:Asynchronous socket error 10054"} << Script{}
        << QStringList{"E:Asynchronous socket error 10054."} << none;
    QTest::newRow("a closed box's text is shown again")
        << QStringList{"M:a", "M:a", "E:a", "E:a"} << Script{}
        << QStringList{"M:a", "M:a", "E:a.", "E:a."} << none;
    QTest::newRow("nothing open, beyond the bound: every one shown")
        << numbered("M:", 0, kMax + 20) << Script{} << numbered("M:", 0, kMax + 20) << none;
    QTest::newRow("raised while open: arrival order")
        << QStringList{"M:a"} << Script{{"M:a", {"M:b", "E:c", "M:d"}}}
        << QStringList{"M:a", "M:b", "E:c.", "M:d"} << none;
    QTest::newRow("equal waiting text queued once")
        << QStringList{"M:a"} << Script{{"M:a", {"M:b", "M:b", "M:c", "M:b", "M:c"}}}
        << QStringList{"M:a", "M:b", "M:c"} << none;
    QTest::newRow("the open box is not waiting")
        << QStringList{"M:a"} << Script{{"M:a", {"M:a", "M:a"}}} << QStringList{"M:a", "M:a"}
        << none;
    QTest::newRow("kinds kept apart")
        << QStringList{"M:a"} << Script{{"M:a", {"M:x.", "E:x.", "M:x.", "E:x."}}}
        << QStringList{"M:a", "M:x.", "E:x."} << none;
    QTest::newRow("equal as the box shows it")
        << QStringList{"E:a"} << Script{{"E:a.", {"E:x", "E:x."}}} << QStringList{"E:a.", "E:x."}
        << none;
    QTest::newRow("reasons go with their boxes")
        << QStringList{"M:a|refused", "E:Cannot create file x|no such folder"} << Script{}
        << QStringList{"M:a|refused", "E:Cannot create file x.|no such folder"} << none;
    QTest::newRow("a waiting report keeps its reason; the first of equal texts counts")
        << QStringList{"M:a"} << Script{{"M:a", {"M:b|gone", "M:b|other", "E:c|full", "M:b"}}}
        << QStringList{"M:a", "M:b|gone", "E:c.|full"} << none;
    QTest::newRow("raised while a later box is open")
        << QStringList{"M:a"} << Script{{"M:a", {"M:b"}}, {"M:b", {"M:c", "M:a", "M:c"}}}
        << QStringList{"M:a", "M:b", "M:c", "M:a"} << none;
    QTest::newRow("raised by a top-level report's own box")
        << QStringList{"M:a", "M:b"} << Script{{"M:a", {"M:c"}}, {"M:b", {"M:d"}}}
        << QStringList{"M:a", "M:c", "M:b", "M:d"} << none;

    // Over the bound: the newest distinct reports go to standard error, repeats of waiting ones
    // are still dropped, and the box texts are those of the first to arrive.
    const QStringList flood = numbered("M:n", 0, kMax + 2) + QStringList{"M:n0", "E:late"};
    QTest::newRow("bound") << QStringList{"M:a"} << Script{{"M:a", flood}}
                           << QStringList{"M:a"} + numbered("M:n", 0, kMax)
                           << QStringList{"MORNET: n" + QString::number(kMax),
                                          "MORNET: n" + QString::number(kMax + 1), "MORNET: late."};
    QTest::newRow("room again once boxes closed")
        << QStringList{"M:a"}
        << Script{{"M:a", numbered("M:n", 0, kMax + 1)}, {"M:n0", {"M:again"}}}
        << QStringList{"M:a"} + numbered("M:n", 0, kMax) + QStringList{"M:again"}
        << QStringList{"MORNET: n" + QString::number(kMax)};
}

void TestQueuedMessageDisplay::queue()
{
    QFETCH(QStringList, reports);
    QFETCH(Script, script);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, overflow);

    ScriptedSink sink;
    QueuedMessageDisplay queue(sink);
    sink.queue = &queue;
    sink.script = script;
    CapturedStderr errors;
    for (const QString &report : std::as_const(reports)) {
        const qsizetype before = sink.shown.size();
        raise(queue, report);
        // Nothing was open: the box has been shown and closed before the call returned.
        QVERIFY(sink.shown.size() > before);
    }
    QCOMPARE(errors.lines(), overflow);
    QCOMPARE(sink.shown, shown);
    QCOMPARE(sink.mostOpen, 1);
}

QTEST_APPLESS_MAIN(TestQueuedMessageDisplay)
#include "tst_queuedmessagedisplay.moc"
