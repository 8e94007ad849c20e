#pragma once

#include <QFont>

// The one font of the whole window. It holds Latin and Hangul alike, so a row in Korean is drawn
// in the same face as one in English instead of a fallback face of another weight. The first of
// these families that is installed is used; the README's set-up installs the first.
QFont windowFont();
