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
