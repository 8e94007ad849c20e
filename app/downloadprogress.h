#pragma once

#include <QObject>
#include <QTimer>

class QProgressBar;

// Shows a download's progress on pbDown. A range of 0 to 0 (an empty file) is drawn as a full
// bar, since all of nothing has arrived; QProgressBar would show a busy animation instead.
void showDownloadProgress(QProgressBar *bar, int maximum, int position);

// Shows progress on a bar at once, and draws the bar at most once per interval. QProgressBar
// paints itself inside every change of its value that moves it visibly, and drawing it costs
// more than a whole download of a small file: a queue of small files spent most of its time
// drawing the bar. The bar's value is always the latest; only its drawing waits, for no longer
// than the interval. Lives no longer than the bar.
class ProgressBarPacer : public QObject
{
public:
    ProgressBarPacer(QProgressBar *bar, int intervalMs, QObject *parent = nullptr);

    void show(int maximum, int position);

private:
    void drawNow();

    QProgressBar *m_bar;
    QTimer m_interval;
};
