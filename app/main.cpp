#include "app/closesignals.h"
#include "app/nodisplay.h"
#include "app/qtmessagedisplay.h"
#include "app/tfrmmain.h"
#include "core/apptitle.h"
#include "core/messagedisplay.h"
#include "core/queuedmessagedisplay.h"
#include "session/mornetsession.h"

#include <QApplication>
#include <QStandardPaths>

#include <memory>

// The exit code is 0 in every case, also after a failed start, except when there is no display
// to open the window on.
int main(int argc, char *argv[])
{
    if (const QString problem = NoDisplay::problem(QProcessEnvironment::systemEnvironment());
        !problem.isEmpty()) {
        printReport(problem);
        return NoDisplay::kNoDisplayExitCode;
    }
    NoDisplay::guardPlatformStart();
    QApplication app(argc, argv);
    NoDisplay::endPlatformGuard();
    QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
    // Every box of the program, from the window, its core objects and this function, goes
    // through the one queue, so that no box ever opens inside another.
    QtMessageDisplay boxes;
    QueuedMessageDisplay display(boxes);
    CloseSignals closeSignals;

    std::unique_ptr<MornetSession> session;
    std::unique_ptr<TfrmMain> frmMain;
    try {
        SessionOptions options;
        options.programPath = QCoreApplication::applicationFilePath();
        options.display = &display;
        // The program itself finds the copies on its LAN, unless the user turned it off.
        options.discovery = true;
        // A first run with no download folder set still downloads: to the user's own.
        options.defaultDownloadFolder =
            QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        session = std::make_unique<MornetSession>(options);
        frmMain = std::make_unique<TfrmMain>(*session);
    } catch (const MornetError &e) {
        display.showException(e.message());
        return 0;
    } catch (...) {
        display.showException(QString());
        return 0;
    }

    boxes.setParent(frmMain.get());
    QObject::connect(&closeSignals, &CloseSignals::requested, frmMain.get(), &QWidget::close);
    frmMain->show();
    QApplication::exec();
    frmMain->hide();
    boxes.setParent(nullptr);
    frmMain->FormDestroy();
    return 0;
}
