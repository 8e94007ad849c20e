#include "core/bytetext.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

constexpr unsigned char kFirstNonAscii = 0x80;
constexpr unsigned char kFirstLead = 0x81;
constexpr unsigned char kLastLetterTrailLead = 0xC6;
constexpr unsigned char kLastLead = 0xFE;
constexpr unsigned char kFirstWansungByte = 0xA1;
constexpr char kCp949Name[] = "CP949";
constexpr const char *kUtf16Name = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "UTF-16LE" : "UTF-16BE";
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

bool isAsciiLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether lead and trail make one character of code page 949 (UHC): leads 0x81 to 0xC6 take
// ASCII letters and 0x81 to 0xFE as their second byte, leads 0xC7 to 0xFE only 0xA1 to 0xFE.
bool isCp949Pair(char lead, char trail)
{
    const auto l = static_cast<unsigned char>(lead);
    const auto t = static_cast<unsigned char>(trail);
    if (l < kFirstLead || l > kLastLead)
        return false;
    if (l <= kLastLetterTrailLead)
        return isAsciiLetter(t) || (t >= kFirstLead && t <= kLastLead);
    return t >= kFirstWansungByte && t <= kLastLead;
}

// One converter per thread, opened at its first use and kept: opening one costs far more than
// converting a row. None when the C library has no such code page (then every byte outside
// ASCII is shown as U+FFFD).
class Cp949Converter
{
public:
    Cp949Converter() : m_cd(iconv_open(kUtf16Name, kCp949Name)) {}
    ~Cp949Converter()
    {
        if (m_cd != kNoConverter)
            iconv_close(m_cd);
    }
    Cp949Converter(const Cp949Converter &) = delete;
    Cp949Converter &operator=(const Cp949Converter &) = delete;

    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

iconv_t cp949Converter()
{
    thread_local const Cp949Converter converter;
    return converter.get();
}

} // namespace

bool isAsciiText(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < kFirstNonAscii; });
}

bool isValidUtf8Text(QByteArrayView bytes)
{
    return bytes.isValidUtf8();
}

bool isCp949Text(QByteArrayView bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) < kFirstNonAscii)
            continue;
        if (i + 1 >= bytes.size() || !isCp949Pair(bytes[i], bytes[i + 1]))
            return false;
        ++i;
    }
    return true;
}

QString decodeText(QByteArrayView bytes)
{
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    return decodeCp949(bytes);
}

QByteArray bytesOfShown(const QString &text, const QByteArray &original)
{
    return text == decodeText(original) ? original : text.toUtf8();
}

QString decodeCp949(QByteArrayView bytes)
{
    // Every character of the code page is one byte or two and lies in the basic plane, and a
    // byte that fits nothing becomes one U+FFFD: never more UTF-16 units than bytes.
    QString text(bytes.size(), Qt::Uninitialized);
    const iconv_t cd = cp949Converter();
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char *out = reinterpret_cast<char *>(text.data());
    size_t outLeft = size_t(text.size()) * sizeof(QChar);
    while (inLeft > 0) {
        if (cd != kNoConverter && iconv(cd, &in, &inLeft, &out, &outLeft) != size_t(-1))
            break;
        if ((cd != kNoConverter && errno == E2BIG) || outLeft < sizeof(char16_t))
            break;
        // glibc's converter may report a bad sequence after it has taken the last byte: what it
        // took is shown as U+FFFD, and nothing is read past the end.
        if (inLeft == 0) {
            qToUnaligned(char16_t(QChar::ReplacementCharacter), out);
            out += sizeof(char16_t);
            break;
        }
        // An invalid or cut-off sequence: its first byte is shown as U+FFFD and the
        // conversion goes on with the byte after it.
        const auto c = static_cast<unsigned char>(*in);
        const char16_t unit =
            c < kFirstNonAscii ? char16_t(c) : char16_t(QChar::ReplacementCharacter);
        qToUnaligned(unit, out);
        out += sizeof(char16_t);
        outLeft -= sizeof(char16_t);
        ++in;
        --inLeft;
        if (cd != kNoConverter)
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    text.truncate(qsizetype((out - reinterpret_cast<char *>(text.data())) / sizeof(QChar)));
    return text;
}

void caseKeyInto(QByteArrayView bytes, QByteArray &key)
{
    if (isAsciiText(bytes)) {
        key.resize(bytes.size());
        std::transform(bytes.begin(), bytes.end(), key.begin(), asciiLower);
        return;
    }
    if (bytes.isValidUtf8()) {
        key = QString::fromUtf8(bytes).toCaseFolded().toUtf8();
        return;
    }
    key.resize(bytes.size());
    char *to = key.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        to[i] = asciiLower(bytes[i]);
        // A pair is one Korean character: its second byte is kept even when it is a letter.
        if (i + 1 < bytes.size() && isCp949Pair(bytes[i], bytes[i + 1])) {
            ++i;
            to[i] = bytes[i];
        }
    }
}

QByteArray caseKey(QByteArrayView bytes)
{
    QByteArray key;
    caseKeyInto(bytes, key);
    return key;
}

bool sameIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    // Folding keeps ASCII text ASCII and its length the same, so two ASCII texts of different
    // lengths never match.
    if (isAsciiText(a) && isAsciiText(b))
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(),
                          [](char x, char y) { return asciiLower(x) == asciiLower(y); });
    return caseKey(a) == caseKey(b);
}
