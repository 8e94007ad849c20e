// Renders the main window offscreen into a PNG, for the README.
#include "app/tfrmmain.h"
#include "session/mornetsession.h"

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {
class SilentDisplay : public MessageDisplay
{
public:
    void showMessage(const QString &) override {}
    void showException(const QString &) override {}
};
} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("mornet.png");
    QTemporaryDir dir;
    SilentDisplay display;
    SessionOptions options;
    options.programPath = dir.filePath(QStringLiteral("mornet"));
    options.controlPort = 0;
    options.filePort = 0;
    options.display = &display;
    MornetSession session(options);
    TfrmMain window(session);
    // An optional second argument names the tab to put in front (0 to 5).
    if (argc > 2) {
        if (auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("PageControl1")))
            tabs->setCurrentIndex(QString::fromLocal8Bit(argv[2]).toInt());
    }
    window.show();
    QApplication::processEvents();
    return window.grab().save(out) ? 0 : 1;
}
