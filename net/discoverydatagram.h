#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// The LAN discovery datagram, UDP port kDiscoveryPort. All numbers are big-endian:
//
//   offset size  field
//        0    4  "MNDP"
//        4    1  version, 1
//        5    1  kind: 1 announce, 2 query, 3 bye
//        6    8  instance: random, chosen at each start; a copy ignores its own
//       14    2  control port (TCP), not 0
//       16    2  file port (TCP), not 0
//       18    4  list version: changes whenever the copy's own file list changes
//       22    4  own file count
//       26    1  name length, at most kMaxNameBytes
//       27    n  name, as the copy's chat name is stored (raw bytes)
//
// A datagram is exactly that long. Anything else (shorter, longer, another magic or version, an
// unknown kind, a port 0, a name past its bound or past the end) is not a datagram of ours.
namespace DiscoveryWire {
inline constexpr QByteArrayView kMagic = "MNDP";
inline constexpr quint8 kVersion = 1;
inline constexpr qsizetype kHeaderBytes = 27;
inline constexpr qsizetype kMaxNameBytes = 64;
// What a reader takes from the socket: every valid datagram fits with room to spare.
inline constexpr qsizetype kMaxDatagramBytes = 512;
} // namespace DiscoveryWire

enum class DatagramKind : quint8 { Announce = 1, Query = 2, Bye = 3 };

struct DiscoveryDatagram
{
    DatagramKind kind = DatagramKind::Announce;
    quint64 instance = 0;
    quint16 controlPort = 0;
    quint16 filePort = 0;
    quint32 listVersion = 0;
    quint32 fileCount = 0;
    QByteArray name;

    friend bool operator==(const DiscoveryDatagram &, const DiscoveryDatagram &) = default;
};

// The bytes of a datagram; a name longer than kMaxNameBytes is cut to it.
QByteArray discoveryDatagramBytes(const DiscoveryDatagram &datagram);
// The datagram in bytes, or nothing when they are not one (see above).
std::optional<DiscoveryDatagram> parseDiscoveryDatagram(QByteArrayView bytes);
