#pragma once

#include <QByteArrayView>
#include <QString>

// How a text that came from a peer or a file is shown. Laying out a line of millions of
// characters holds a window up for seconds, and nobody reads past the width of a screen, so a
// row or line is shown cut at a fixed number of characters, with "…" in place of the rest.
// Only what is shown is cut: lists, files and the wire keep every byte.
inline constexpr int kMaxShownRowChars = 1000;  // a row of a list or of the peer picker
inline constexpr int kMaxShownLineChars = 4000; // a line of the chat or of the download log

// Decodes bytes for showing (UTF-8 when valid, else code page 949: core/bytetext.h), reading no
// more of them than maxChars characters can take.
QString shownText(QByteArrayView bytes, int maxChars);
// The same for bytes known to be code page 949, whatever else they might read as.
QString shownCp949Text(QByteArrayView bytes, int maxChars);
// The same cut for a text that is already decoded.
QString cutForShowing(const QString &text, int maxChars);
