// Renders the Search, Down and Chat tabs of one copy after a short session with a second copy,
// both running in this process over loopback, for the README:
//   build/mornet_session docs/
// writes docs/mornet-search.png, docs/mornet-down.png and docs/mornet-chat.png.
#include "app/tfrmmain.h"
#include "session/mornetsession.h"
#include "session/searchresults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

// The longest wait for one step, not for the whole run.
constexpr int kStepTimeoutMs = 60000;
// 25165824 bytes, by far the largest shared file: its download has to be still running when the
// Down tab is rendered.
constexpr qint64 kBigFileBytes = 24LL * 1024 * 1024;
// These indexes go straight to setCurrentIndex(), so they must follow the order of the pages in
// PageControl1.
constexpr int kSearchTab = 0;
constexpr int kChatTab = 3;
constexpr int kDownTab = 4;

class SilentDisplay : public MessageDisplay
{
public:
    void showMessage(const QString &) override {}
    void showException(const QString &) override {}
};

// One whole copy of the program with its own folder, settings, session and window. The constructor
// only prepares the folder and options; files are added next, and start() must come before any
// member that uses the window.
struct Copy
{
    Copy(const QByteArray &name, const QString &address, quint16 dialControl, quint16 dialFile)
    {
        QDir(dir.path()).mkdir(QStringLiteral("share"));
        QDir(dir.path()).mkdir(QStringLiteral("down"));
        QFile ini(dir.filePath(QStringLiteral("mornet.INI")));
        if (ini.open(QIODevice::WriteOnly)) {
            // Only these three keys are written; SettingsFile::read() gives the others their
            // defaults. The file is closed when the constructor returns, so the settings are on
            // disk before start() makes the session.
            ini.write("[PEER]\r\nID=" + name + "\r\nShareDir=" + share().toLocal8Bit() +
                      "\r\nDownDir=" + dir.filePath(QStringLiteral("down")).toLocal8Bit() + "\r\n");
        }
        options.programPath = dir.filePath(QStringLiteral("mornet"));
        // Port 0 lets the system pick a free port, so both copies can run beside each other; the
        // real numbers are asked from the session after start().
        options.controlPort = 0;
        options.filePort = 0;
        options.display = &display;
        options.dialControlPort = dialControl;
        options.dialFilePort = dialFile;
        options.localAddress = address;
        options.hostAddress = address.toLatin1();
    }
    QString share() const { return dir.filePath(QStringLiteral("share")); }
    void addFile(const QString &name, qint64 size)
    {
        QFile f(QDir(share()).filePath(name));
        // Growing a new file by resize() fills it with zero bytes, so only name and size matter
        // here.
        if (f.open(QIODevice::WriteOnly))
            f.resize(size);
    }
    void start()
    {
        session = std::make_unique<MornetSession>(options);
        window = std::make_unique<TfrmMain>(*session);
    }
    // The callers use the result without a null check, so name must be the object name of a widget
    // of type T in this window.
    template <typename T>
    T *control(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    int searchRow(const QString &needle) const
    {
        QAbstractItemModel *m = control<QAbstractItemView>("lstSearch")->model();
        for (int i = 0; i < m->rowCount(); ++i) {
            // Matches the entry behind the row rather than its displayed text. The first match
            // wins, and -1 means none.
            if (m->index(i, 0).data(SearchResults::EntryRole).toString().contains(needle))
                return i;
        }
        return -1;
    }
    void selectRow(const char *list, int row) const
    {
        auto *view = control<QAbstractItemView>(list);
        view->setCurrentIndex(view->model()->index(row, 0));
    }
    void click(const char *button) const { control<QAbstractButton>(button)->click(); }
    void say(const QString &line) const
    {
        auto *edit = control<QLineEdit>("edtSend");
        edit->setText(line);
        // Return is delivered straight to the line edit, so the window needs no focus, and
        // sendEvent() returns only after the key has been handled.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
    }
    void setTab(int index) const { control<QTabWidget>("PageControl1")->setCurrentIndex(index); }
    bool shoot(const QString &path) const
    {
        // Lets pending layout and updates run, so that the picture shows the latest state.
        QApplication::processEvents();
        return window->grab().save(path);
    }

    // Members are destroyed from last to first: the window goes before the session it refers to,
    // the session before the display its options point to, and the folder last of all. Keep this
    // order.
    QTemporaryDir dir;
    SilentDisplay display;
    SessionOptions options;
    std::unique_ptr<MornetSession> session;
    std::unique_ptr<TfrmMain> window;
};

// The wait is over before this is called, as done is an argument; on failure it only prints the
// state of the copy and hands done back for the caller to end the run.
bool step(const Copy &copy, const char *what, bool done)
{
    if (!done) {
        const QString log = copy.control<QWidget>("memoLog")->property("plainText").toString();
        std::fprintf(stderr, "mornet_session: %s did not happen; download log:\n%s\n", what,
                     qUtf8Printable(log));
        std::fprintf(stderr, "file %s received %s reserved %d\n",
                     qUtf8Printable(copy.control<QLabel>("lb_filename")->text()),
                     qUtf8Printable(copy.control<QLabel>("lb_receive")->text()),
                     copy.control<QListView>("lstDown")->model()->rowCount());
    }
    return done;
}

} // namespace

int main(int argc, char *argv[])
{
    // Must come before QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));

    Copy lee("lee", QStringLiteral("127.0.0.1"), 0, 0);
    lee.addFile(QStringLiteral("봄노래.mp3"), 4718592);
    lee.addFile(QStringLiteral("holiday-photos.zip"), kBigFileBytes);
    lee.addFile(QStringLiteral("서울 지도.png"), 1363148);
    lee.addFile(QStringLiteral("report_2004.pdf"), 389120);
    lee.addFile(QStringLiteral("가족 사진.jpg"), 2202009);
    lee.start();
    // lee has to be started by now, because kim dials the ports lee's session was given. The
    // second loopback address tells the two copies apart.
    Copy kim("김민수", QStringLiteral("127.0.0.2"), lee.session->controlPort(),
             lee.session->filePort());
    kim.start();
    kim.window->show();
    lee.window->show();

    kim.control<QLineEdit>("edtServerIp")->setText(QStringLiteral("127.0.0.1"));
    kim.click("btnConnect");
    auto catalogue = [&] { return kim.control<QListView>("FileList")->model()->rowCount(); };
    // qWaitFor() runs the event loop while it waits, which also lets lee answer, as both copies
    // live in this thread. The 5 is the number of files added to lee above and must change with
    // them.
    if (!step(kim, "connecting", QTest::qWaitFor([&] { return catalogue() == 5; }, kStepTimeoutMs)))
        return 1;

    kim.setTab(kSearchTab);
    kim.control<QLineEdit>("edtSearch")->setText(QStringLiteral("*"));
    kim.click("btnSearch");
    // Nothing waits between the click and this line, so the results must be in the list when
    // click() returns.
    kim.selectRow("lstSearch", kim.searchRow(QStringLiteral("report_2004")));
    if (!kim.shoot(out.filePath(QStringLiteral("mornet-search.png"))))
        return 1;

    // The big download runs while two more are reserved behind it.
    kim.selectRow("lstSearch", kim.searchRow(QStringLiteral("holiday-photos")));
    kim.click("btnDown");
    kim.selectRow("lstSearch", kim.searchRow(QStringLiteral("봄노래")));
    kim.click("btnDown");
    kim.selectRow("lstSearch", kim.searchRow(QStringLiteral("서울")));
    kim.click("btnDown");
    kim.setTab(kDownTab);
    auto *bar = kim.control<QProgressBar>("pbDown");
    if (!step(kim, "the big download",
              QTest::qWaitFor([&] { return bar->value() > bar->maximum() / 3; }, kStepTimeoutMs)))
        return 1;
    if (!kim.shoot(out.filePath(QStringLiteral("mornet-down.png"))))
        return 1;
    // Both tests are needed: the list holds the reserved files, while the label names the one
    // being received.
    auto queueEmpty = [&] {
        return kim.control<QListView>("lstDown")->model()->rowCount() == 0 &&
               kim.control<QLabel>("lb_filename")->text().isEmpty();
    };
    if (!step(kim, "the reserved downloads", QTest::qWaitFor(queueEmpty, kStepTimeoutMs)))
        return 1;

    kim.setTab(kChatTab);
    kim.say(QStringLiteral("안녕하세요! 사진 잘 받았어요."));
    if (!step(
            kim, "the first chat line",
            QTest::qWaitFor(
                [&] { return lee.control<QTabWidget>("PageControl1")->currentIndex() == kChatTab; },
                kStepTimeoutMs)))
        return 1;
    // The row and the radio button are set before say(), which sends at once.
    lee.selectRow("lstOnline", 0);
    lee.control<QRadioButton>("rdbtnSendPeer")->setChecked(true);
    lee.say(QStringLiteral("Glad it worked. 지도도 보셨어요?"));
    auto chatText = [&] {
        return kim.control<QWidget>("memoChat")->property("plainText").toString();
    };
    if (!step(kim, "the answer",
              QTest::qWaitFor([&] { return chatText().contains(u"lee :"); }, kStepTimeoutMs)))
        return 1;
    kim.say(QStringLiteral("네, 고마워요. See you tomorrow!"));
    return kim.shoot(out.filePath(QStringLiteral("mornet-chat.png"))) ? 0 : 1;
}
