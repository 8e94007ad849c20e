#include "app/closesignals.h"
#include "app/core/apptitle.h"
#include "app/core/queuedmessagedisplay.h"
#include "app/qtmessagedisplay.h"
#include "app/tfrmmain.h"

#include <QApplication>

#include <memory>

// The exit code is 0 in every case, also after a failed start.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
    // Every box of the program, from the window, its core objects and this function, goes
    // through the one queue, so that no box ever opens inside another.
    QtMessageDisplay boxes;
    QueuedMessageDisplay display(boxes);
    CloseSignals closeSignals;

    std::unique_ptr<TfrmMain> frmMain;
    try {
        TfrmMainOptions options;
        options.programPath = QCoreApplication::applicationFilePath();
        options.display = &display;
        frmMain = std::make_unique<TfrmMain>(options);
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
