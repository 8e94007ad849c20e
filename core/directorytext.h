#pragma once

#include <QString>

// A directory path in the form the directory picker shows as its current directory: absolute
// (a relative path is taken from the current directory), cleaned of "." and ".." parts and
// doubled separators, with no trailing separator except for the root "/".
QString directoryText(const QString &path);
