#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into requested(), which the program connects to the window's close,
// so that the lists and settings are saved as with the close box. The signal handler only
// writes a byte to a pipe; the event loop picks it up. Installed before the window is built, so
// a signal that comes during start-up waits until the event loop runs instead of killing the
// program.
class CloseSignals : public QObject
{
    Q_OBJECT

public:
    CloseSignals();
    ~CloseSignals() override;

signals:
    void requested();

private:
    QSocketNotifier *m_notifier = nullptr;
};
