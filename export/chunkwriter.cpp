#include "export/chunkwriter.h"

#include <QIODevice>

ChunkWriter::ChunkWriter(QIODevice &device, qsizetype chunkSize)
    : m_device(device)
    , m_chunkSize(chunkSize)
{
    // Room for one more cell line past the threshold avoids a regrowth per chunk.
    m_buffer.reserve(chunkSize + 64 * 1024);
}

bool ChunkWriter::flush()
{
    if (m_failed)
        return false;
    if (!m_buffer.isEmpty()) {
        if (m_device.write(m_buffer) != m_buffer.size()) {
            m_failed = true;
            return false;
        }
        m_buffer.resize(0); // keeps the capacity
    }
    return true;
}

bool ChunkWriter::finish(QString *error)
{
    if (flush())
        return true;
    if (error)
        *error = writeErrorMessage();
    return false;
}

QString ChunkWriter::writeErrorMessage()
{
    return QStringLiteral("Stream write error");
}
