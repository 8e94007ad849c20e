#pragma once

#include "core/messagedisplay.h"

class QWidget;

// Modal boxes captioned with the application title. A box runs its own event loop, so sockets
// keep being served while it is open; that is why the program never calls this directly but
// puts a QueuedMessageDisplay in front of it, so that no box opens inside another.
class QtMessageDisplay : public MessageDisplay
{
public:
    explicit QtMessageDisplay(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }

    void showMessage(const QString &text) override;
    void showException(const QString &message) override;
    // The reason goes below the system's text, in the same box.
    void showMessageWithReason(const QString &text, const QString &reason) override;
    void showExceptionWithReason(const QString &message, const QString &reason) override;

private:
    QWidget *m_parent;
};
