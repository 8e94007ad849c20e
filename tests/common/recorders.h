#pragma once

#include "core/messagedisplay.h"
#include "app/desktopnotifier.h"
#include "app/urlopener.h"

#include <QStringList>
#include <QUrl>

// Records what the program would show in message boxes instead of blocking on them.
class RecordingDisplay : public MessageDisplay
{
public:
    void showMessage(const QString &text) override { messages.append(text); }
    void showException(const QString &message) override
    {
        exceptions.append(exceptionText(message));
    }
    // The box itself is recorded as without a reason; the reason beside it, by itself.
    void showMessageWithReason(const QString &text, const QString &reason) override
    {
        showMessage(text);
        reasons.append(reason);
    }
    void showExceptionWithReason(const QString &message, const QString &reason) override
    {
        showException(message);
        reasons.append(reason);
    }

    QStringList messages;
    QStringList exceptions; // as the box would show them, full-stop rule applied
    QStringList reasons;    // what boxes showed beside their text, in order
};

class RecordingUrlOpener : public UrlOpener
{
public:
    void open(const QUrl &url) override { urls.append(url); }
    QList<QUrl> urls;
};

// Records what the desktop would be told.
class RecordingNotifier : public DesktopNotifier
{
public:
    void notify(const DesktopNotice &notice) override { notices.append(notice); }
    QList<DesktopNotice> notices;
};
