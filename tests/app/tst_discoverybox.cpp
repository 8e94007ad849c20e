// The Setting tab's check box for finding copies on the LAN: it shows the setting read at start
// and a click changes it, to be written at the end. The session here runs without discovery, as
// every test copy outside a network namespace does, so nothing is sent either way.
#include "app/windowfixture.h"
#include "core/programpaths.h"

#include <QCheckBox>

class TestDiscoveryBox : public QObject, public WindowFixture
{
    Q_OBJECT

private slots:
    void init() { setUpFixture(); }
    void boxShowsAndSetsTheSetting_data();
    void boxShowsAndSetsTheSetting();
};

void TestDiscoveryBox::boxShowsAndSetsTheSetting_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QByteArray>("afterClick");
    QTest::newRow("no key: on") << QByteArray("[PEER]\r\nID=kim\r\n") << true << QByteArray("0");
    QTest::newRow("off") << QByteArray("[PEER]\r\nDiscovery=0\r\n") << false << QByteArray("1");
    QTest::newRow("on") << QByteArray("[PEER]\r\nDiscovery=1\r\n") << true << QByteArray("0");
}

void TestDiscoveryBox::boxShowsAndSetsTheSetting()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, checked);
    QFETCH(QByteArray, afterClick);
    const QString ini = ProgramPaths(path("mornet")).settingsPath();
    writeFile(ini, file);
    StartedWindow w = startWindow();
    auto *box = control<QCheckBox>(w.get(), "chkDiscovery");
    QCOMPARE(box->isChecked(), checked);
    box->click();
    QCOMPARE(w.session->settings().discovery, afterClick);
    QVERIFY(!w.session->discovery());
    QVERIFY(w.session->stop());
    QVERIFY2(readAll(ini).contains("Discovery=" + afterClick), readAll(ini).constData());
}

QTEST_MAIN(TestDiscoveryBox)
#include "tst_discoverybox.moc"
