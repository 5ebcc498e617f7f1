#pragma once

#include "table/filetable.h"
#include "table/parsedtable.h"

#include <QByteArrayView>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The rows of a file that the reader has finished while it goes on with the
// rest, for a window that shows them as they come.
//
// The reader publishes a count of rows that it will not touch again; any
// thread that reads the count may read those rows. Only the first rows of the
// file are published (those of the reader's first thread and first segment),
// and never a row with a field longer than a span entry holds.
//
// The rows live in the reader's own arrays. When the read fails or is
// cancelled, the reader hands those arrays over here instead of freeing them,
// so a window still showing the rows never reads freed memory; they go when
// the last holder of this object lets go.
class LiveRows
{
public:
    LiveRows() = default;
    LiveRows(const LiveRows &) = delete;
    LiveRows &operator=(const LiveRows &) = delete;
    ~LiveRows();

    // Rows that may be read, and the most fields any of them has.
    std::uint64_t rows() const
    {
        const FileTable *file = m_file.load(std::memory_order_acquire);
        return file ? file->rows() : m_rows.load(std::memory_order_acquire);
    }
    int maxFields() const
    {
        const FileTable *file = m_file.load(std::memory_order_acquire);
        return file ? file->maxFields() : m_maxFields.load(std::memory_order_relaxed);
    }
    // A published row's cell; empty beyond its fields. row < rows().
    QByteArrayView cell(std::uint64_t row, int col) const;

    // For the reader: where the rows are (text is the segment's first byte;
    // the arrays must not move while rows are published), then each new count.
    void attach(const char *text, const std::uint32_t *rowOffset, const std::uint32_t *rowFirstCell,
                const std::uint16_t *cellSpan);
    void publish(std::uint64_t rows, int maxFields);
    // For a file read where it lies: its rows show as they are indexed.
    void follow(std::shared_ptr<const FileTable> file);
    // Memory the published rows may live in, kept until this object goes
    // (the reader's thread hands it over as it ends).
    void keep(std::unique_ptr<ParsedTable> table);
    void keep(std::vector<ParsedTable::Segment> segments);

    // Tests hold the reader here, on its thread, each time it publishes.
    static void setPublishHook(std::function<void(std::uint64_t rows)> hook);

private:
    const char *m_text = nullptr;
    const std::uint32_t *m_rowOffset = nullptr;
    const std::uint32_t *m_rowFirstCell = nullptr;
    const std::uint16_t *m_cellSpan = nullptr;
    std::atomic<std::uint64_t> m_rows{0};
    std::atomic<int> m_maxFields{0};
    std::shared_ptr<const FileTable> m_keptFile;
    std::atomic<const FileTable *> m_file{nullptr};
    std::vector<std::unique_ptr<ParsedTable>> m_keptTables;
    std::vector<ParsedTable::Segment> m_keptSegments;
};
