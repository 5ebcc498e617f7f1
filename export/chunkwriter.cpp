/*
 * Enlarges the buffer when a piece outgrows it and empties it into the device. Appending only
 * fills memory; the first failed write is final, and finish() reports it.
 */
#include "export/chunkwriter.h"

#include <QIODevice>

#include <algorithm>

namespace {

// Room past the chunk size for the piece that crosses it.
constexpr qsizetype kSlack = 256 * 1024;

} // namespace

ChunkWriter::ChunkWriter(QIODevice &device, qsizetype chunkSize)
    : m_device(device)
    , m_chunkSize(chunkSize)
    , m_begin(new char[std::size_t(chunkSize + kSlack)])
    , m_pos(m_begin.get())
    , m_end(m_begin.get() + chunkSize + kSlack)
{
}

ChunkWriter::~ChunkWriter() = default;

void ChunkWriter::grow(qsizetype needed)
{
    // Only a piece larger than the slack (a very long cell) gets here.
    const qsizetype used = m_pos - m_begin.get();
    // With default sizes, 1 MiB used and 10 MiB needed, doubling gives 8.5 MiB, so the sum, 11.25
    // MiB, wins.
    const qsizetype capacity = std::max<qsizetype>((m_end - m_begin.get()) * 2, used + needed + kSlack);
    std::unique_ptr<char[]> bigger(new char[std::size_t(capacity)]);
    std::memcpy(bigger.get(), m_begin.get(), std::size_t(used));
    // This frees the old block, so the copy comes first and m_pos is rebuilt from its offset.
    m_begin = std::move(bigger);
    m_pos = m_begin.get() + used;
    m_end = m_begin.get() + capacity;
}

bool ChunkWriter::flush()
{
    if (m_failed)
        return false;
    const qint64 used = m_pos - m_begin.get();
    // A short write counts as a failure, just like -1.
    if (used > 0 && m_device.write(m_begin.get(), used) != used) {
        m_failed = true;
        return false;
    }
    // Only the position rewinds; a grown buffer keeps its size.
    m_pos = m_begin.get();
    return true;
}

Result<void> ChunkWriter::finish()
{
    if (!flush())
        return failure(writeErrorMessage());
    return {};
}

QString ChunkWriter::writeErrorMessage()
{
    return QStringLiteral("Stream write error");
}
