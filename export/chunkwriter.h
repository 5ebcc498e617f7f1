#pragma once

#include "base/result.h"

#include <QByteArrayView>
#include <QString>

#include <charconv>
#include <cstring>
#include <memory>

class QIODevice;

// The byte stream the exports write to: it collects output in memory and
// hands it to the device in chunks of a few megabytes, so writers can append
// many small pieces (a few bytes of markup, one cell) at the cost of a copy
// each, without a device call or a QByteArray bookkeeping call each, and
// still never hold the whole file.
class ChunkWriter final
{
public:
    static constexpr qsizetype DefaultChunkSize = 4 * 1024 * 1024;

    explicit ChunkWriter(QIODevice &device, qsizetype chunkSize = DefaultChunkSize);
    ~ChunkWriter();
    ChunkWriter(const ChunkWriter &) = delete;
    ChunkWriter &operator=(const ChunkWriter &) = delete;

    void append(const char *bytes, qsizetype count)
    {
        // An empty cell may come as a null pointer, which memcpy must not see.
        if (count <= 0)
            return;
        if (count > m_end - m_pos)
            grow(count);
        std::memcpy(m_pos, bytes, std::size_t(count));
        m_pos += count;
    }
    void append(QByteArrayView bytes) { append(bytes.data(), bytes.size()); }
    // A string literal, its length known at compile time.
    template<std::size_t N>
    void appendLiteral(const char (&text)[N])
    {
        append(text, qsizetype(N - 1));
    }
    void append(char byte)
    {
        if (m_pos == m_end)
            grow(1);
        *m_pos++ = byte;
    }
    void appendDecimal(qint64 n)
    {
        if (m_end - m_pos < 24)
            grow(24);
        m_pos = std::to_chars(m_pos, m_end, n).ptr;
    }

    // Bytes collected and not yet handed to the device.
    QByteArrayView pending() const { return QByteArrayView(m_begin.get(), m_pos - m_begin.get()); }

    // Hands the collected bytes to the device once they reach the chunk size.
    // False once a write has failed; the caller should stop then.
    bool flushIfFull() { return m_pos - m_begin.get() < m_chunkSize || flush(); }

    // Hands over what is left. Fails with "Stream write error" once any write
    // to the device has failed.
    Result<void> finish();

    // The message for a write that failed after the file was created.
    static QString writeErrorMessage();

private:
    bool flush();
    void grow(qsizetype needed);

    QIODevice &m_device;
    qsizetype m_chunkSize;
    std::unique_ptr<char[]> m_begin;
    char *m_pos = nullptr;
    char *m_end = nullptr;
    bool m_failed = false;
};
