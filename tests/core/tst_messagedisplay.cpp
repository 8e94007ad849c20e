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
        QTest::newRow("slash") << "a/"
                               << "a/.";
        QTest::newRow("hyphen") << "a-"
                                << "a-";
        QTest::newRow("korean") << "실패"
                                << "실패.";
        QTest::newRow("empty") << ""
                               << "";
    }

    void fullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(exceptionText(message), shown);
    }
};

QTEST_APPLESS_MAIN(TestMessageDisplay)
#include "tst_messagedisplay.moc"
