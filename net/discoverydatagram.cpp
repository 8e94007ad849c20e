/*
 * Writes a DiscoveryDatagram as big-endian bytes and reads such bytes back, refusing input that
 * breaks the layout in the header. Writer and reader each spell out the field order, the writer by
 * the sequence of its appends and the reader by fixed offsets, so a field must be changed in both.
 * The helpers check nothing: the parser proves the length before it reads.
 */
#include "net/discoverydatagram.h"

#include <QtEndian>

namespace {

template <typename T>
void appendBig(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToBigEndian(value, bytes);
    out.append(bytes, qsizetype(sizeof(T)));
}

template <typename T>
T readBig(QByteArrayView bytes, qsizetype at)
{
    return qFromBigEndian<T>(bytes.data() + at);
}

bool knownKind(quint8 kind)
{
    return kind >= quint8(DatagramKind::Announce) && kind <= quint8(DatagramKind::Bye);
}

} // namespace

QByteArray discoveryDatagramBytes(const DiscoveryDatagram &datagram)
{
    // The cut counts bytes, not characters. At most 64 remain, so the length always fits the
    // single byte written for it below.
    const QByteArray name = datagram.name.left(DiscoveryWire::kMaxNameBytes);
    QByteArray out;
    out.reserve(DiscoveryWire::kHeaderBytes + name.size());
    out.append(DiscoveryWire::kMagic);
    appendBig<quint8>(out, DiscoveryWire::kVersion);
    appendBig<quint8>(out, quint8(datagram.kind));
    appendBig<quint64>(out, datagram.instance);
    appendBig<quint16>(out, datagram.controlPort);
    appendBig<quint16>(out, datagram.filePort);
    appendBig<quint32>(out, datagram.listVersion);
    appendBig<quint32>(out, datagram.fileCount);
    appendBig<quint8>(out, quint8(name.size()));
    out.append(name);
    return out;
}

std::optional<DiscoveryDatagram> parseDiscoveryDatagram(QByteArrayView bytes)
{
    if (bytes.size() < DiscoveryWire::kHeaderBytes ||
        bytes.size() > DiscoveryWire::kMaxDatagramBytes)
        return std::nullopt;
    if (!bytes.startsWith(DiscoveryWire::kMagic) ||
        readBig<quint8>(bytes, 4) != DiscoveryWire::kVersion)
        return std::nullopt;
    const quint8 kind = readBig<quint8>(bytes, 5);
    const qsizetype nameBytes = readBig<quint8>(bytes, 26);
    // The length must match exactly: a name length of 5 asks for 27 + 5 = 32 bytes, and 31 or 33
    // are refused. This also keeps the slice for the name within the input.
    if (!knownKind(kind) || nameBytes > DiscoveryWire::kMaxNameBytes ||
        bytes.size() != DiscoveryWire::kHeaderBytes + nameBytes)
        return std::nullopt;
    DiscoveryDatagram datagram;
    datagram.kind = DatagramKind(kind);
    datagram.instance = readBig<quint64>(bytes, 6);
    datagram.controlPort = readBig<quint16>(bytes, 14);
    datagram.filePort = readBig<quint16>(bytes, 16);
    datagram.listVersion = readBig<quint32>(bytes, 18);
    datagram.fileCount = readBig<quint32>(bytes, 22);
    if (datagram.controlPort == 0 || datagram.filePort == 0)
        return std::nullopt;
    datagram.name = bytes.sliced(DiscoveryWire::kHeaderBytes, nameBytes).toByteArray();
    return datagram;
}
