#pragma once

#include "core/messagedisplay.h"
#include "core/mornerror.h"

#include <QString>

#include <exception>

// Every handler runs inside this guard, so no failure crosses the event loop: what escapes is
// shown by the exception display and the program goes on.
template <typename F>
void guarded(MessageDisplay &display, F &&body)
{
    try {
        body();
    } catch (const MornetError &e) {
        display.showException(e.message());
    } catch (const std::exception &e) {
        display.showException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        display.showException(QString());
    }
}
