#include "app/downloadprogress.h"

#include <QProgressBar>

namespace {
// The range an empty file is shown on: one step, taken.
constexpr int kEmptyRange = 1;
} // namespace

void showDownloadProgress(QProgressBar *bar, int maximum, int position)
{
    // QProgressBar paints itself at once, inside setValue, whenever the bar visibly moves. With
    // updates held back the bar is only marked for painting, and is drawn once with everything
    // else when the event loop comes round: a queue of small files would otherwise paint it
    // several times a file.
    bar->setUpdatesEnabled(false);
    if (maximum <= 0) {
        bar->setRange(0, kEmptyRange);
        bar->setValue(kEmptyRange);
    } else {
        bar->setRange(0, maximum);
        bar->setValue(position);
    }
    bar->setUpdatesEnabled(true);
}
