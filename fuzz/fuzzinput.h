#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Reads a fuzzer's input as a series of pieces, so that a reader of network bytes is fed the
// way TCP delivers them: the first byte of every piece gives its length, the bytes after it are
// the piece. One input thus stands for one stream and one way of cutting it into reads.
class FuzzPieces
{
public:
    FuzzPieces(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_at >= m_size; }

    QByteArray next()
    {
        const size_t want = size_t(m_data[m_at++]) + 1;
        const size_t take = want < m_size - m_at ? want : m_size - m_at;
        const QByteArray piece(reinterpret_cast<const char *>(m_data + m_at), qsizetype(take));
        m_at += take;
        return piece;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

inline QByteArray fuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A fuzz target's own check failed: stop so that the fuzzer keeps the input.
[[noreturn]] void fuzzCheckFailed(const char *what);

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            fuzzCheckFailed(#condition);                                                           \
    } while (false)
