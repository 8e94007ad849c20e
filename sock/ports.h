#pragma once

#include <QtGlobal>

// The two TCP ports every copy listens on and dials: the control protocol and the file protocol.
inline constexpr quint16 kControlPort = 8508;
inline constexpr quint16 kFilePort = 8509;
