// Files whose names a file entry cannot carry ("#" ends a value on the wire, "|" ends the name
// field, a line end or other control character): kept in the copy's own catalogue, where search
// finds them, left out of every info block it sends, never served, and told of once per scan on
// standard error. Names that are not UTF-8 on disk (code page 949) are announced and served.
#include "common/headlesssession.h"
#include "common/recorders.h"
#include "core/rowlistmodel.h"
#include "net/blockparser.h"
#include "net/controlmessage.h"
#include "net/peernetwork.h"
#include "share/fileentry.h"
#include "share/sharescan.h"
#include "transfer/fileanswer.h"
#include "transfer/fileprotocol.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QByteArray kHost = "10.0.0.7";
constexpr qint64 kSize = 2048;

const QByteArrayList kUncarriable{"a#b.txt",       "c|d.txt",     "e\nf.txt",      "g\rh.txt",
                                  "tab\there.txt", "del\x7F.txt", "c1\xC2\x85.txt"};
const QByteArrayList kCarriable{"good.txt", "\xEB\x85\xB8\xEB\x9E\x98.mp3", "sp ace [1].txt",
                                "\xB0\xA1.txt", "\xC2\x85\xB0\xA1.txt"};

// Names that are not UTF-8 cannot go through QFile: the file is made from its bytes.
bool writeRaw(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray bytes(kSize, 'x');
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == kSize;
    return ::close(fd) == 0 && ok;
}

QStringList g_warnings;

void recordWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
}

QByteArrayList sorted(QByteArrayList rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

QByteArrayList entriesOf(const QByteArrayList &names)
{
    QByteArrayList entries;
    for (const QByteArray &name : names)
        entries << fileEntry(kHost, name, kSize);
    return sorted(entries);
}

} // namespace

class TestUncarriableNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nameRule_data();
    void nameRule();
    void keptButNotAnnouncedAndToldOnce();
    void neverServed();

private:
    QTemporaryDir m_dir;
    QString m_share;
};

void TestUncarriableNames::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_share = m_dir.filePath(QStringLiteral("share"));
    QVERIFY(QDir().mkpath(m_share));
    for (const QByteArray &name : kUncarriable + kCarriable)
        QVERIFY2(writeRaw(QFile::encodeName(m_share) + '/' + name), name.constData());
}

void TestUncarriableNames::nameRule_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("carried");
    for (const QByteArray &name : kUncarriable)
        QTest::newRow(name.toHex().constData()) << name << false;
    for (const QByteArray &name : kCarriable)
        QTest::newRow(name.toHex().constData()) << name << true;
    QTest::newRow("nul") << QByteArray("a\0b", 3) << false;
    QTest::newRow("broken utf-8 at the end") << QByteArray("song\xEB\x85") << true;
}

void TestUncarriableNames::nameRule()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, carried);
    QCOMPARE(canCarryName(name), carried);
}

void TestUncarriableNames::keptButNotAnnouncedAndToldOnce()
{
    QFile ini(m_dir.filePath(QStringLiteral("mornet.INI")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[PEER]\r\nID=kim\r\nShareDir=" + QFile::encodeName(m_share) + "\r\n");
    ini.close();
    RecordingDisplay display;
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    auto session = headlessSession(m_dir.path(), &display, QStringLiteral("10.0.0.7"));
    QSignalSpy logged(session.get(), &MornetSession::logLine);
    session->start();
    qInstallMessageHandler(previous);

    // The user's own catalogue holds every file; the copy announces the others only, also when
    // asked again.
    QCOMPARE(sorted(session->network()->files()->rows()), entriesOf(kCarriable + kUncarriable));
    for (const InfoBlockEnd end : {InfoBlockEnd::WithoutRequest, InfoBlockEnd::WithRequest}) {
        const QByteArrayList announced = parseBlock(session->network()->infoBlock(end)).files;
        QCOMPARE(sorted(announced), entriesOf(kCarriable));
    }
    QCOMPARE(session->search(QStringLiteral("*")), kCarriable.size() + kUncarriable.size());
    QCOMPARE(g_warnings.size(), 1);
    QVERIFY2(g_warnings.first().contains(QStringLiteral("%1 file(s)").arg(kUncarriable.size())),
             qPrintable(g_warnings.first()));
    QVERIFY2(g_warnings.first().contains(QStringLiteral("not announced")),
             qPrintable(g_warnings.first()));
    for (const QString &shown : {QStringLiteral("\"a#b.txt\""), QStringLiteral("\"e\\x0af.txt\"")})
        QVERIFY2(g_warnings.first().contains(shown), qPrintable(shown));
    QVERIFY(!g_warnings.first().contains(u'\n'));
    // The same line reaches the window's log, where the user looks.
    QCOMPARE(logged.size(), 1);
    QCOMPARE(QStringLiteral("MORNET: ") + logged.first().first().toString(), g_warnings.first());
}

void TestUncarriableNames::neverServed()
{
    const ServeFolders folders{m_share, QString()};
    for (const QByteArray &name : kUncarriable) {
        QCOMPARE(FileAnswer::answerRequest(name, folders).reply, FileProtocol::fileNotFound());
        const QByteArray path = FileAnswer::announcedPath(m_share, name);
        QCOMPARE(FileAnswer::answerChunk(path, "0", folders).reply, FileProtocol::fileNotFound());
    }
    for (const QByteArray &name : kCarriable) {
        QCOMPARE(FileAnswer::answerRequest(name, folders).reply,
                 FileProtocol::fileDownStart(kSize, FileAnswer::announcedPath(m_share, name)));
    }
}

QTEST_MAIN(TestUncarriableNames)
#include "tst_uncarriablenames.moc"
