#pragma once

#include <QtGlobal>

// The two TCP ports every copy listens on and dials: the control protocol and the file protocol.
inline constexpr quint16 kControlPort = 8508;
inline constexpr quint16 kFilePort = 8509;
// The UDP port on which copies on one LAN announce themselves and answer queries.
inline constexpr quint16 kDiscoveryPort = 8510;
