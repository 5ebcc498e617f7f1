#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <charconv>

class QIODevice;

// Collects an export's output in memory and hands it to the device in chunks
// of a few megabytes, so the writers can append many small pieces without a
// device call each and still never hold the whole file.
class ChunkWriter final
{
public:
    static constexpr qsizetype DefaultChunkSize = 4 * 1024 * 1024;

    explicit ChunkWriter(QIODevice &device, qsizetype chunkSize = DefaultChunkSize);
    ChunkWriter(const ChunkWriter &) = delete;
    ChunkWriter &operator=(const ChunkWriter &) = delete;

    // Append here; call flushIfFull() now and then.
    QByteArray &buffer() { return m_buffer; }

    // Writes the collected bytes once they reach the chunk size. False once a
    // write has failed; the caller should stop then.
    bool flushIfFull() { return m_buffer.size() < m_chunkSize || flush(); }

    // Writes what is left. On failure sets *error (when given) to the message
    // the user sees for a failed write and returns false.
    bool finish(QString *error);

    // The message for a write that failed after the file was created.
    static QString writeErrorMessage();

private:
    bool flush();

    QIODevice &m_device;
    QByteArray m_buffer;
    qsizetype m_chunkSize;
    bool m_failed = false;
};

// Decimal digits of n appended without a temporary string.
inline void appendDecimal(QByteArray &out, qint64 n)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end - digits);
}
