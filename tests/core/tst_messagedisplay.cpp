// The exception display's text: a full stop is added after a last character above the full stop.
#include "core/messagedisplay.h"

#include <QTest>

class TestMessageDisplay : public QObject
{
    Q_OBJECT

private slots:
    void fullStopRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("digit") << "Asynchronous socket error 10054"
                               << "Asynchronous socket error 10054.";
        QTest::newRow("quote")
            << "Windows socket error: Address already in use (10048), on API 'bind'"
            << "Windows socket error: Address already in use (10048), on API 'bind'";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("letter") << "Cannot open file /tmp/SERVER.LST"
                                << "Cannot open file /tmp/SERVER.LST.";
        // The rule compares character codes: slash is 0x2F, just above the full stop at 0x2E, and
        // gets one added, while hyphen at 0x2D and the closing quote at 0x27 get none.
        QTest::newRow("slash") << "a/"
                               << "a/.";
        QTest::newRow("hyphen") << "a-"
                                << "a-";
        QTest::newRow("korean") << "실패"
                                << "실패.";
        // With no last character to compare, nothing is added.
        QTest::newRow("empty") << ""
                               << "";
    }

    void fullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(exceptionText(message), shown);
    }

    // A report carrying a peer's megabytes leaves one line of bounded length, cut between
    // whole characters, saying how much was left out.
    void reportLineIsCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        // The bound counts UTF-16 units of the text alone; the "MORNET: " prefix comes on top, so
        // a text of exactly this length passes uncut.
        const QString at = QString(kMaxReportChars, u'a');
        const QString clef = QStringLiteral("\U0001D11E"); // two UTF-16 units
        QTest::newRow("short") << "short"
                               << "MORNET: short";
        QTest::newRow("at the bound") << at << "MORNET: " + at;
        // The text has 1 + 30000 + 30 = 30031 units. The opening quote and 999 sevens make up the
        // 1000 that are kept, which leaves 29031.
        QTest::newRow("30 KB offset")
            << "'" + QString(30000, u'7') + "' is not a valid integer value"
            << "MORNET: '" + QString(kMaxReportChars - 1, u'7') + " ... (29031 characters more)";
        // The pair would straddle the bound, so the cut moves one unit back: 999 are kept, and the
        // two units of the pair plus "b" make 3.
        QTest::newRow("pair across the bound")
            << QString(kMaxReportChars - 1, u'a') + clef + "b"
            << "MORNET: " + QString(kMaxReportChars - 1, u'a') + " ... (3 characters more)";
    }

    void reportLineIsCut()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        // The handler is a plain function pointer, so its lambda cannot capture a local. The list
        // is static for that reason and must be emptied for each row.
        static QStringList written;
        written.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                      const QString &message) { written.append(message); });
        printReport(text);
        // Put back before comparing, because a failing QCOMPARE returns from the slot at once and
        // would leave the capturing handler installed.
        qInstallMessageHandler(previous);
        QCOMPARE(written, QStringList{line});
    }
};

QTEST_APPLESS_MAIN(TestMessageDisplay)
#include "tst_messagedisplay.moc"
