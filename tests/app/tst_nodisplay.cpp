#include "app/nodisplay.h"

#include <QProcess>
#include <QTest>

// Starting with no display: a clear line on standard error and exit code 1, never Qt's abort.
class TestNoDisplay : public QObject
{
    Q_OBJECT

private slots:
    void problem_data();
    void problem();
    void realProgram_data();
    void realProgram();
};

void TestNoDisplay::problem_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<bool>("usable");

    QTest::newRow("empty environment") << QStringList() << false;
    QTest::newRow("X display") << QStringList{"DISPLAY=:0"} << true;
    QTest::newRow("Wayland display") << QStringList{"WAYLAND_DISPLAY=wayland-0"} << true;
    QTest::newRow("empty DISPLAY") << QStringList{"DISPLAY="} << false;
    QTest::newRow("offscreen") << QStringList{"QT_QPA_PLATFORM=offscreen"} << true;
    QTest::newRow("vnc with options") << QStringList{"QT_QPA_PLATFORM=vnc:size=800x600"} << true;
    QTest::newRow("xcb without DISPLAY")
        << QStringList{"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=wayland-0"} << false;
    QTest::newRow("xcb with DISPLAY") << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=:1"} << true;
    QTest::newRow("first of a fallback list counts")
        << QStringList{"QT_QPA_PLATFORM=xcb;offscreen"} << false;
}

void TestNoDisplay::problem()
{
    QFETCH(QStringList, variables);
    QFETCH(bool, usable);

    QProcessEnvironment environment;
    for (const QString &v : variables)
        environment.insert(v.section(u'=', 0, 0), v.section(u'=', 1));
    QCOMPARE(NoDisplay::problem(environment).isEmpty(), usable);
}

// The real program, started through env so that nothing of this test's environment leaks in.
// Each case stops before the window is built, so no port is ever opened.
void TestNoDisplay::realProgram_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty environment")
        << QStringList() << QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY");
    QTest::newRow("xcb named, no DISPLAY")
        << QStringList{"QT_QPA_PLATFORM=xcb"} << QStringLiteral("DISPLAY is not set");
    // A display that is named but cannot be reached is only found out by Qt itself.
    QTest::newRow("unreachable display")
        << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=unix:/nonexistent/mornet-test-display"}
        << QStringLiteral("the window cannot be opened");
}

void TestNoDisplay::realProgram()
{
    QFETCH(QStringList, variables);
    QFETCH(QString, expected);

    QProcess program;
    program.start(QStringLiteral("env"),
                  QStringList{"-i"} + variables + QStringList{MORNET_BINARY});
    QVERIFY(program.waitForStarted());
    QVERIFY(program.waitForFinished(30000));
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), NoDisplay::kNoDisplayExitCode);
    QVERIFY2(errors.contains(QStringLiteral("MORNET: ")), qPrintable(errors));
    QVERIFY2(errors.contains(expected), qPrintable(errors));
}

QTEST_GUILESS_MAIN(TestNoDisplay)
#include "tst_nodisplay.moc"
