#pragma once

#include <QtGlobal>

// The two TCP ports every copy listens on and dials: the control protocol and the file protocol.
inline constexpr quint16 kControlPort = 8508;
inline constexpr quint16 kFilePort = 8509;
// The UDP port on which copies on one LAN announce themselves and answer queries.
inline constexpr quint16 kDiscoveryPort = 8510;

// How long a dial waits for the other machine to answer. The system's own retries take from 6 s
// to well over 40 s on a machine that is switched off or drops what it is sent; a copy on the
// same network answers in milliseconds, or refuses at once when it is not running.
inline constexpr int kConnectTimeoutMs = 5000;
