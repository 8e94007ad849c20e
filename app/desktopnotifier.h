#pragma once

#include <QString>

// What the desktop is told: one notification, a short summary and its text.
struct DesktopNotice
{
    QString summary;
    QString body;

    bool operator==(const DesktopNotice &) const = default;

    // A chat line that came while the window was not in front; line as the chat shows it.
    static DesktopNotice chatLine(const QString &line);
    // A download that completed: name as the log shows it.
    static DesktopNotice downloadFinished(const QString &name);
    // A download that ended for good before it completed, and why.
    static DesktopNotice downloadFailed(const QString &name, const QString &why);
};

// Tells the desktop something without waiting for it and without asking the user anything: a
// desktop that cannot be told is simply not told. The window has one; tests give it a recorder.
class DesktopNotifier
{
public:
    virtual ~DesktopNotifier() = default;
    virtual void notify(const DesktopNotice &notice) = 0;
};
