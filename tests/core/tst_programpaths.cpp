#include "core/directorytext.h"
#include "core/programpaths.h"

#include <QDir>
#include <QTest>

class TestProgramPaths : public QObject
{
    Q_OBJECT

private slots:
    void paths_data();
    void paths();
    void directoryText_data();
    void directoryText();
};

void TestProgramPaths::paths_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("settings");

    QTest::newRow("no extension") << QStringLiteral("/opt/mornet/mornet") << QStringLiteral("/opt/mornet/")
                                  << QStringLiteral("/opt/mornet/mornet.INI");
    QTest::newRow("relative build path") << QStringLiteral("build/mornet") << QStringLiteral("build/")
                                         << QStringLiteral("build/mornet.INI");
    QTest::newRow("extension replaced") << QStringLiteral("/tools/MORNET.EXE") << QStringLiteral("/tools/")
                                        << QStringLiteral("/tools/MORNET.INI");
    QTest::newRow("only the last extension") << QStringLiteral("/tools/mornet.v2.bin") << QStringLiteral("/tools/")
                                             << QStringLiteral("/tools/mornet.v2.INI");
    QTest::newRow("dot in a folder is no extension")
        << QStringLiteral("/opt/mornet.d/bin/mornet") << QStringLiteral("/opt/mornet.d/bin/")
        << QStringLiteral("/opt/mornet.d/bin/mornet.INI");
    QTest::newRow("dot at the end") << QStringLiteral("/opt/mornet.") << QStringLiteral("/opt/")
                                    << QStringLiteral("/opt/mornet.INI");
    QTest::newRow("name starting with a dot") << QStringLiteral("/opt/.mornet") << QStringLiteral("/opt/")
                                              << QStringLiteral("/opt/.INI");
    QTest::newRow("in the root") << QStringLiteral("/mornet") << QStringLiteral("/") << QStringLiteral("/mornet.INI");
    QTest::newRow("bare name") << QStringLiteral("mornet") << QString() << QStringLiteral("mornet.INI");
}

void TestProgramPaths::paths()
{
    QFETCH(QString, program);
    QFETCH(QString, folder);
    QFETCH(QString, settings);

    const ProgramPaths paths(program);
    QCOMPARE(paths.programFile(), program);
    QCOMPARE(paths.folder(), folder);
    QCOMPARE(paths.settingsPath(), settings);
    QCOMPARE(paths.serverListPath(), folder + QStringLiteral("SERVER.LST"));
    QCOMPARE(paths.peerListPath(), folder + QStringLiteral("PEER.LST"));
}

void TestProgramPaths::directoryText_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    const QString current = QDir::currentPath();
    QTest::newRow("root keeps its separator") << QStringLiteral("/") << QStringLiteral("/");
    QTest::newRow("doubled root") << QStringLiteral("//") << QStringLiteral("/");
    QTest::newRow("plain") << QStringLiteral("/home/kim/share") << QStringLiteral("/home/kim/share");
    QTest::newRow("trailing separator dropped") << QStringLiteral("/home/kim/") << QStringLiteral("/home/kim");
    QTest::newRow("dots and doubled separators")
        << QStringLiteral("/home//kim/./a/../share/") << QStringLiteral("/home/kim/share");
    QTest::newRow("relative") << QStringLiteral("sub/dir") << current + QStringLiteral("/sub/dir");
    QTest::newRow("empty is the current directory") << QString() << current;
}

void TestProgramPaths::directoryText()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);

    QCOMPARE(::directoryText(path), expected);
}

QTEST_APPLESS_MAIN(TestProgramPaths)
#include "tst_programpaths.moc"
