#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Texts travel and are stored as the bytes they came with: a peer on Windows sends code page
// 949, a copy on Linux sends UTF-8, and a settings file or list may hold either. These helpers
// are the only place where such bytes become characters, and they never change the bytes kept.
//
// Shown form: UTF-8 when the bytes are valid UTF-8, otherwise code page 949 (the Korean Windows
// code page, through the C library's converter). A byte that fits neither (a lone lead byte, a
// pair the code page does not define) is shown as U+FFFD; nothing is dropped, nothing crashes,
// a NUL byte is a character like any other.
//
// Case key: the bytes two texts are compared by when letter case is ignored. Valid UTF-8 is
// folded with Unicode rules; any other text has only its ASCII letters folded, the second byte
// of a code page 949 pair excepted (it is half of a Korean character, not a letter), so two
// texts that differ in any other byte keep different keys.
bool isAsciiText(QByteArrayView bytes);
inline char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
bool isValidUtf8Text(QByteArrayView bytes);

QString decodeText(QByteArrayView bytes);
QString decodeCp949(QByteArrayView bytes);
// True when the bytes are whole characters of code page 949: ASCII bytes and pairs of a lead
// and a trail byte of the code page, none cut off.
bool isCp949Text(QByteArrayView bytes);
// The bytes for a text the user may have edited from original's shown form: original itself
// while the text still shows as it did, whatever its encoding; the user's own text in UTF-8.
QByteArray bytesOfShown(const QString &text, const QByteArray &original);

// Writes the case key of bytes into key, reusing its block: for ASCII text, the common case,
// nothing is allocated once key has held a text of that length.
void caseKeyInto(QByteArrayView bytes, QByteArray &key);
QByteArray caseKey(QByteArrayView bytes);
bool sameIgnoringCase(QByteArrayView a, QByteArrayView b);
