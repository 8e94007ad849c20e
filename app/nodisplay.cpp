/*
 * Checks the environment for a display before Qt starts, then watches Qt's messages while the
 * platform is opened. problem() only reads variables. guardPlatformStart() and endPlatformGuard()
 * form a pair around building the application object, and share the handler that was installed
 * before.
 */
#include "app/nodisplay.h"

#include "core/messagedisplay.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

namespace {

const QString kPlatformVariable = QStringLiteral("QT_QPA_PLATFORM");
const QString kX11Variable = QStringLiteral("DISPLAY");
const QString kWaylandVariable = QStringLiteral("WAYLAND_DISPLAY");
const QString kX11Platform = QStringLiteral("xcb");

// Set only between the two guard calls; platformFailed() passes nonfatal messages on to it.
QtMessageHandler previousHandler = nullptr;

// QT_QPA_PLATFORM may list fallbacks ("wayland;xcb") and options ("vnc:size=800x600"); the
// first entry's name is the one tried first.
QString firstPlatform(const QString &setting)
{
    // For "vnc:size=800x600;xcb" this gives "vnc:size=800x600", and the next step gives "vnc".
    QString first = setting.section(u';', 0, 0);
    return first.section(u':', 0, 0).trimmed();
}

void platformFailed(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        if (previousHandler)
            previousHandler(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        return;
    }
    printReport(QStringLiteral("the window cannot be opened: %1").arg(message.trimmed()));
    // Qt aborts once a handler returns from a fatal message, so the process must end here. _Exit()
    // does so without running destructors or exit handlers on a half-built application.
    std::_Exit(NoDisplay::kNoDisplayExitCode);
}

} // namespace

QString NoDisplay::problem(const QProcessEnvironment &environment)
{
    const QString platform = firstPlatform(environment.value(kPlatformVariable));
    const bool hasX11 = !environment.value(kX11Variable).isEmpty();
    const bool hasWayland = !environment.value(kWaylandVariable).isEmpty();
    if (platform.isEmpty() && !hasX11 && !hasWayland) {
        return QStringLiteral("no display to open the window on: neither DISPLAY nor "
                              "WAYLAND_DISPLAY is set. Start it in a desktop session, or with "
                              "QT_QPA_PLATFORM=offscreen to run it without a window.");
    }
    if (platform == kX11Platform && !hasX11) {
        return QStringLiteral("no display to open the window on: QT_QPA_PLATFORM is xcb but "
                              "DISPLAY is not set.");
    }
    return QString();
}

void NoDisplay::guardPlatformStart()
{
    previousHandler = qInstallMessageHandler(platformFailed);
}

void NoDisplay::endPlatformGuard()
{
    // From here on a fatal message is no longer taken for a display that failed to open.
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}
