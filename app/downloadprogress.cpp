#include "app/downloadprogress.h"

#include <QProgressBar>

namespace {
// The range an empty file is shown on: one step, taken.
constexpr int kEmptyRange = 1;
} // namespace

void showDownloadProgress(QProgressBar *bar, int maximum, int position)
{
    if (maximum <= 0) {
        bar->setRange(0, kEmptyRange);
        bar->setValue(kEmptyRange);
        return;
    }
    bar->setRange(0, maximum);
    bar->setValue(position);
}

ProgressBarPacer::ProgressBarPacer(QProgressBar *bar, int intervalMs, QObject *parent)
    : QObject(parent), m_bar(bar)
{
    m_interval.setSingleShot(true);
    m_interval.setInterval(intervalMs);
    connect(&m_interval, &QTimer::timeout, this, &ProgressBarPacer::drawNow);
}

void ProgressBarPacer::show(int maximum, int position)
{
    // With updates held back the bar only takes the values; it is drawn when they are let go.
    m_bar->setUpdatesEnabled(false);
    showDownloadProgress(m_bar, maximum, position);
    if (!m_interval.isActive()) {
        drawNow();
        m_interval.start();
    }
}

void ProgressBarPacer::drawNow()
{
    // Lets updates go again, which marks the whole bar for drawing with the rest of the window.
    m_bar->setUpdatesEnabled(true);
}
