#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

// Which encoding each peer writes its texts in, learnt from what it has sent, so that a short
// text is shown in the encoding of its sender. A text in code page 949 that happens to be valid
// UTF-8 (about one single Hangul syllable in eleven: "홍" is C8 AB, which UTF-8 reads as "ȫ")
// cannot be told by its bytes alone; the peer's other texts tell it.
//
// An origin is the dotted address of the copy a text comes from: the address in a file entry,
// the address of a peer entry, the connection a chat line came on, the server of a download.
// For each origin two counts are kept: its texts that can only be code page 949 (not valid
// UTF-8) and those that can only be UTF-8 (valid UTF-8, not whole characters of code page 949).
// Texts that fit both, and ASCII, count for neither. A text that fits both is shown as code page
// 949 when its origin's texts are mostly code page 949 (more of the first count than of the
// second, so any one of them with none of the other); every other text is shown as
// core/bytetext.h decodes it. The bytes themselves are never changed. Plain code, one thread.
class TextOrigins
{
public:
    // Far above the number of copies a user meets; past it new origins are not learnt.
    static constexpr qsizetype kMaxOrigins = 100000;
    // A dotted address is at most 15 bytes: a longer origin is no address and is not learnt, so
    // that rows of a peer's making cannot fill the memory with keys.
    static constexpr qsizetype kMaxOriginBytes = 64;

    // Learns from a text that came from origin; true when that changed how texts of origin that
    // fit both encodings are shown.
    bool note(QByteArrayView origin, QByteArrayView text);
    // True when texts of origin that fit both encodings are shown as code page 949.
    bool prefersCp949(QByteArrayView origin) const;
    // text as it is shown, having come from origin.
    QString decode(QByteArrayView origin, QByteArrayView text) const;
    // The same, read no further than maxChars characters need and cut there (core/showntext.h).
    QString shown(QByteArrayView origin, QByteArrayView text, int maxChars) const;

    // The origin of a file entry: its address, before the first " | ".
    static QByteArrayView entryOrigin(QByteArrayView entry);
    // The origin of a peer entry "<name> | <address>" (or of a bare address): after the last
    // " | ".
    static QByteArrayView peerEntryOrigin(QByteArrayView entry);

private:
    struct Counts
    {
        qint64 cp949Only = 0;
        qint64 utf8Only = 0;
    };
    bool readsAsCp949(QByteArrayView origin, QByteArrayView text) const;

    QHash<QByteArray, Counts> m_counts;
};
