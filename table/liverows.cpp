/*
 * Lets other threads read rows while the reader is still adding more. cell() takes them from the
 * followed file once there is one, otherwise from the arrays given to attach(), which must come
 * before the first publish(): its release store of the count makes them visible.
 */
#include "table/liverows.h"

namespace {

std::function<void(std::uint64_t)> g_publishHook;

} // namespace

LiveRows::~LiveRows() = default;

void LiveRows::setPublishHook(std::function<void(std::uint64_t rows)> hook)
{
    g_publishHook = std::move(hook);
}

QByteArrayView LiveRows::cell(std::uint64_t row, int col) const
{
    if (row >= rows() || col < 0)
        return {};
    if (const FileTable *file = m_file.load(std::memory_order_acquire))
        return file->cell(row, col);
    std::uint32_t idx = m_rowFirstCell[row];
    const std::uint32_t end = m_rowFirstCell[row + 1];
    if (static_cast<std::uint64_t>(col) >= end - idx)
        return {};
    // No published span is long, so each entry holds its length.
    const char *at = m_text + m_rowOffset[row];
    // Cells lie one after another with one byte between them: after spans of 3 and 5, column 2
    // starts at byte 10 of the row.
    for (int c = 0; c < col; ++c, ++idx)
        at += (m_cellSpan[idx] & ParsedTable::kLengthMask) + 1;
    const std::uint16_t entry = m_cellSpan[idx];
    return ParsedTable::spanText(at, entry, entry & ParsedTable::kLengthMask);
}

void LiveRows::follow(std::shared_ptr<const FileTable> file)
{
    // The owner is set first, so the pointer readers load is to a file already kept alive here.
    m_keptFile = std::move(file);
    m_file.store(m_keptFile.get(), std::memory_order_release);
}

void LiveRows::attach(const char *text, const std::uint32_t *rowOffset, const std::uint32_t *rowFirstCell,
                      const std::uint16_t *cellSpan)
{
    m_text = text;
    m_rowOffset = rowOffset;
    m_rowFirstCell = rowFirstCell;
    m_cellSpan = cellSpan;
}

void LiveRows::publish(std::uint64_t rows, int maxFields)
{
    // Stored before the count, so a thread that has seen the new count does not get an older
    // maximum.
    m_maxFields.store(maxFields, std::memory_order_relaxed);
    m_rows.store(rows, std::memory_order_release);
    if (g_publishHook)
        g_publishHook(rows);
}

void LiveRows::keep(std::unique_ptr<ParsedTable> table)
{
    if (table)
        m_keptTables.push_back(std::move(table));
}

void LiveRows::keep(std::vector<ParsedTable::Segment> segments)
{
    for (auto &seg : segments)
        m_keptSegments.push_back(std::move(seg));
}
