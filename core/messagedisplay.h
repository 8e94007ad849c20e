#pragma once

#include <QString>
#include <QtGlobal>

// The one way the program tells the user something. The window shows modal boxes captioned
// "MORNET"; tests put a recorder in its place so that nothing blocks on a box.
class MessageDisplay
{
public:
    virtual ~MessageDisplay() = default;

    // A plain message: caption "MORNET", one OK button.
    virtual void showMessage(const QString &text) = 0;

    // The exception display: stop icon, OK, and the text as exceptionText() makes it.
    virtual void showException(const QString &message) = 0;

    // The same boxes for a failure whose cause is known: the system's text as above, and the
    // reason beside it, so the user need not look for it in the log. A display with no place
    // for the reason shows the text alone.
    virtual void showMessageWithReason(const QString &text, const QString &reason)
    {
        Q_UNUSED(reason);
        showMessage(text);
    }
    virtual void showExceptionWithReason(const QString &message, const QString &reason)
    {
        Q_UNUSED(reason);
        showException(message);
    }
};

// The exception display appends a full stop when the last character's code is above that of
// the full stop itself, so "error 10054" becomes "error 10054." but "on API 'bind'" stays.
QString exceptionText(const QString &message);

// The most characters of a report's text one line on standard error carries: a report may hold
// a peer's text, and a peer can send megabytes of it.
inline constexpr qsizetype kMaxReportChars = 1000;

// Writes "MORNET: <text>" as one line on standard error: how a report is told when no box can
// show it, and the one way any part of the program writes a line there. A text over
// kMaxReportChars is cut there and ends in " ... (N characters more)".
void printReport(const QString &text);
