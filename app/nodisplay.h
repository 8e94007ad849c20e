#pragma once

#include <QProcessEnvironment>
#include <QString>

// Starting without a screen to open the window on. Qt aborts the process in that case; the
// program says why on standard error and ends with kNoDisplayExitCode instead.
namespace NoDisplay {

constexpr int kNoDisplayExitCode = 1;

// Why the environment offers no display, or empty when it looks usable. The rule: a platform
// chosen in QT_QPA_PLATFORM other than xcb (offscreen, minimal, vnc, wayland, eglfs, ...) is
// trusted; with xcb, named or by default, DISPLAY must be set, or WAYLAND_DISPLAY when no
// platform is named (Qt then may pick Wayland).
QString problem(const QProcessEnvironment &environment);

// Around building the application object: a platform that still fails to open (a display that
// is named but cannot be reached) is reported on standard error, as problem() is, instead of
// aborting.
void guardPlatformStart();
void endPlatformGuard();

} // namespace NoDisplay
