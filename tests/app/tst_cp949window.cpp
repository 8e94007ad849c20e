// What the user sees of a peer on Windows whose texts are in code page 949: its rows, its name
// and its chat shown readably, rows that the old decoding made alike kept apart, and searching
// for Korean text finding them. With MORNET_SHOT_DIR set, the Search tab is saved there as a
// picture after the search.
#include "app/panelstatusbar.h"
#include "common/twocopies.h"

#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr int kWaitMs = 10000;
constexpr int kSearchPage = 0;
constexpr int kShotWidth = 640;
constexpr int kShotHeight = 360;

// "김" as the peer's name, rows "가-host" and "나-host", and songs named in code page 949.
const QByteArray kCp949Name("\xB1\xE8");
const QByteArray kCp949Ga("\xB0\xA1");
const QByteArray kCp949Na("\xB3\xAA");
const QByteArray kCp949Song("\xB3\xEB\xB7\xA1");  // "노래"
const QByteArray kCp949Hello("\xBE\xC8\xB3\xE7"); // "안녕"

QByteArray cp949Files()
{
    return "#FILENAME#127.0.0.1 | " + kCp949Ga + "-" + kCp949Song + ".mp3 |    2 KB" +
           "#FILENAME#127.0.0.1 | " + kCp949Na + "-" + kCp949Song + ".mp3 |    3 KB" +
           "#FILENAME#127.0.0.1 | readme.txt |    0 KB";
}

// A copy on Windows: answers the request for its info block with texts in code page 949.
class Cp949Peer : public QObject
{
public:
    Cp949Peer()
    {
        m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_socket = m_server.nextPendingConnection();
            connect(m_socket, &QTcpSocket::readyRead, this, [this] {
                m_received += m_socket->readAll();
                if (!m_answered && m_received.endsWith("#REQUESTINFO#")) {
                    m_answered = true;
                    m_socket->write("#PEERNAME#" + kCp949Name + "#SERVER#" + kCp949Ga + "-host" +
                                    "#SERVER#" + kCp949Na + "-host" + cp949Files());
                }
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    void say(const QByteArray &text) { m_socket->write("#MSG#" + kCp949Name + " : " + text); }

private:
    QTcpServer m_server;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_received;
    bool m_answered = false;
};

} // namespace

class TestCp949Window : public QObject
{
    Q_OBJECT

private slots:
    void peerInCp949IsShownReadably();
    void settingsInCp949AreWrittenBackUnchanged();
};

void TestCp949Window::peerInCp949IsShownReadably()
{
    Cp949Peer peer;
    Copy a("kim", QStringLiteral("127.0.0.2"), peer.port());
    a.start();
    a.window->resize(kShotWidth, kShotHeight);
    a.window->show();
    a.control<QLineEdit>("edtServerIp")->setText(QStringLiteral("127.0.0.1"));
    a.click("btnConnect");
    QTRY_COMPARE_WITH_TIMEOUT(a.rows("FileList").size(), 3, kWaitMs);

    const QStringList songs{"127.0.0.1 | 가-노래.mp3 |    2 KB",
                            "127.0.0.1 | 나-노래.mp3 |    3 KB"};
    a.control<QTabWidget>("PageControl1")->setCurrentIndex(kSearchPage);
    a.control<QLineEdit>("edtSearch")->setText(QStringLiteral("mp3"));
    a.click("btnSearch");
    if (const QByteArray dir = qgetenv("MORNET_SHOT_DIR"); !dir.isEmpty())
        a.window->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/search-cp949.png"));
    QCOMPARE(a.rows("lstSearch"), songs);
    // The search runs on the text as shown.
    a.control<QLineEdit>("edtSearch")->setText(QStringLiteral("노래"));
    a.click("btnSearch");
    QCOMPARE(a.rows("lstSearch"), songs);

    QCOMPARE(a.rows("lstServer"), (QStringList{"127.0.0.1", "가-host", "나-host"}));
    QCOMPARE(a.rows("lstAllPeer"), QStringList{"김 | 127.0.0.1"});

    peer.say(kCp949Hello);
    QTRY_COMPARE_WITH_TIMEOUT(a.control<QPlainTextEdit>("memoChat")->toPlainText(),
                              QStringLiteral("김 : 안녕"), kWaitMs);
}

void TestCp949Window::settingsInCp949AreWrittenBackUnchanged()
{
    // Carried over from a Windows system: the name and a folder in code page 949, a comment.
    Copy a("kim", QStringLiteral("127.0.0.2"));
    const QString ini = a.dir.filePath(QStringLiteral("mornet.INI"));
    const QByteArray before =
        "; \xB0\xA1\r\n[PEER]\r\nID=" + kCp949Name + "\r\nShareDir=\r\nMaxClient=" + kCp949Ga +
        "\r\nMaxUpSpeed=50\r\nMaxDownSpeed=50\r\nDownDir=C:\\" + kCp949Song + "\r\nTempDir=\r\n";
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(before), before.size());
    file.close();

    a.start();
    QCOMPARE(a.control<QLineEdit>("edtPeerID")->text(), QStringLiteral("김"));
    QCOMPARE(a.control<QLineEdit>("edtMaxClnt")->text(), QStringLiteral("가"));
    QCOMPARE(a.control<QLineEdit>("edtDownDir")->text(), QStringLiteral("C:\\노래"));
    // The user edits one value: it is stored as typed, in UTF-8; the others keep their bytes.
    a.control<QLineEdit>("edtMaxUp")->setText(QStringLiteral("오십"));
    a.window->FormDestroy();
    a.end();

    QFile written(ini);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(),
             QByteArray(before).replace("MaxUpSpeed=50", "MaxUpSpeed=\xEC\x98\xA4\xEC\x8B\xAD"));
}

QTEST_MAIN(TestCp949Window)
#include "tst_cp949window.moc"
