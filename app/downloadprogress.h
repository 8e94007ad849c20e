#pragma once

class QProgressBar;

// Shows a download's progress on pbDown. A range of 0 to 0 (an empty file) is drawn as a full
// bar, since all of nothing has arrived; QProgressBar would show a busy animation instead.
void showDownloadProgress(QProgressBar *bar, int maximum, int position);
