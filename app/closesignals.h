#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// Turns SIGTERM and SIGINT into a close of the window, exactly as its close box would, so that the
// lists and settings are saved. The signal handler only writes a byte to a pipe; the event loop
// picks it up.
class CloseSignals : public QObject
{
    Q_OBJECT

public:
    explicit CloseSignals(QWidget *window);
    ~CloseSignals() override;

private:
    QWidget *m_window;
    QSocketNotifier *m_notifier = nullptr;
};
