/*
 * Turns addresses into text and back and checks the form of host names, purely on the text: no
 * name is looked up, and input that does not fit gives a null address or false.
 */
#include "sock/dottedaddress.h"

#include <QHostAddress>

QByteArray dottedAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return (isV4 ? QHostAddress(v4) : address).toString().toLatin1();
}

QHostAddress dottedIpv4(QByteArrayView text)
{
    const QString shown = QString::fromLatin1(text);
    QHostAddress address;
    // Parsing alone is too lenient, so the parsed address must also print back as the very same
    // text; a zero-padded spelling fails here.
    if (!address.setAddress(shown) || address.protocol() != QAbstractSocket::IPv4Protocol ||
        address.toString() != shown)
        return QHostAddress();
    return address;
}

bool isHostName(QByteArrayView text)
{
    constexpr qsizetype kMaxName = 253;
    constexpr qsizetype kMaxLabel = 63;
    if (text.isEmpty() || text.size() > kMaxName)
        return false;
    qsizetype labelStart = 0;
    bool lastAllDigits = true;
    // Runs one step past the end so that the last label gets the same checks as one closed by a
    // dot.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            const qsizetype length = i - labelStart;
            if (length == 0 || length > kMaxLabel || text[labelStart] == '-' || text[i - 1] == '-')
                return false;
            // Starts afresh for each label, so after the loop it speaks of the last one only.
            lastAllDigits = true;
            for (qsizetype j = labelStart; j < i; ++j)
                lastAllDigits = lastAllDigits && text[j] >= '0' && text[j] <= '9';
            labelStart = i + 1;
            continue;
        }
        const char c = text[i];
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed)
            return false;
    }
    return !lastAllDigits;
}
