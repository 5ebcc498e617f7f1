#include "export/columnbands.h"

#include "base/memorybudget.h"
#include "table/filetable.h"
#include "table/stringgrid.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>

// The copied columns of the band being read from a file: each column's texts
// one after the other, and where each row's text ends.
struct ColumnBands::Copies {
    struct Column {
        std::vector<char> text;
        std::vector<std::uint32_t> ends;
        std::size_t bytes() const { return text.capacity() + ends.capacity() * sizeof(std::uint32_t); }
    };
    std::size_t maxBytes = 0;
    std::vector<Column> columns; // the band's columns after its first
    std::size_t bytes = 0;       // what the columns hold, room reserved included
    int next = 0;                // rows read in this pass
};

namespace {

// Offsets into a column's copies are 32 bits.
constexpr std::size_t kMostBytes = std::size_t(1) << 31;
constexpr std::size_t kLeastBytes = std::size_t(1) << 20;
constexpr std::size_t kDefaultMostBytes = std::size_t(1) << 30;
std::atomic<std::size_t> g_maxBytes{0};

// Rows after which the band's copies are weighed against the bound.
constexpr int kForecastRows = 4096;
// How far ahead of the pass the pages are read, in bytes of the file.
constexpr std::uint64_t kPrefetchBytes = std::uint64_t(8) << 20;

std::size_t defaultMaxBytes(const FileTable &file)
{
    if (const std::size_t set = g_maxBytes.load())
        return set;
    // A quarter of what is left, since the file store's cache and the
    // output's buffer take their share beside it; and a fortieth of the file
    // beside a small fixed part, so that the whole program stays within a
    // twentieth of the file and its fixed 150 MB: a pass more costs less than
    // the memory.
    const std::uint64_t room = std::min<std::uint64_t>(memorybudget::available() / 4,
                                                       file.fileSize() / 40 + (std::uint64_t(16) << 20));
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(room, kLeastBytes, kDefaultMostBytes));
}

} // namespace

ColumnBands::ColumnBands(const StringGrid &grid, qsizetype maxViews, std::size_t maxBytes)
    : m_grid(grid)
    , m_cols(grid.ColCount())
    , m_rows(grid.RowCount())
{
    const qsizetype width = maxViews / std::max(m_rows, 1);
    m_bandWidth = int(std::clamp<qsizetype>(width, 1, std::max(m_cols, 1)));
    if (const FileTable *file = grid.fileTable()) {
        m_copies = std::make_unique<Copies>();
        m_copies->maxBytes = std::min(maxBytes ? maxBytes : defaultMaxBytes(*file), kMostBytes);
    }
}

ColumnBands::~ColumnBands()
{
    stopPrefetch();
}

void ColumnBands::startPrefetch()
{
    const FileTable *file = m_grid.fileTable();
    const std::uint64_t rows = std::max<std::uint64_t>(file->rows(), 1);
    const std::uint64_t rowBytes = std::max<std::uint64_t>(file->fileSize() / rows, 1);
    const std::uint64_t ahead = std::min<std::uint64_t>(kPrefetchBytes, FileTable::cacheBudget() / 4) / rowBytes;
    if (ahead < 2)
        return;
    // A row for every 64 kB or so: each page is asked for a few times.
    const int stride = int(std::clamp<std::uint64_t>((std::uint64_t(64) << 10) / rowBytes, 1, ahead / 2));
    m_copied.store(0);
    m_stopPrefetch.store(false);
    m_prefetch = std::thread([this, stride, ahead = int(std::min<std::uint64_t>(ahead, INT_MAX))] {
        std::vector<QByteArrayView> views;
        for (int r = 0; r < m_rows && !m_stopPrefetch.load(std::memory_order_relaxed); r += stride) {
            while (r - m_copied.load(std::memory_order_relaxed) > ahead) {
                if (m_stopPrefetch.load(std::memory_order_relaxed))
                    return;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            m_grid.rowViews(r, 1, views);
        }
    });
}

void ColumnBands::stopPrefetch()
{
    if (!m_prefetch.joinable())
        return;
    m_stopPrefetch.store(true);
    m_prefetch.join();
}

void ColumnBands::setDefaultMaxBytes(std::size_t bytes)
{
    g_maxBytes.store(bytes);
}

void ColumnBands::load(int first)
{
    ++m_passes;
    m_first = first;
    m_width = std::min(m_bandWidth, m_cols - first);
    m_views.resize(std::size_t(m_width) * std::size_t(m_rows));
    const std::size_t rows = std::size_t(m_rows);
    for (int r = 0; r < m_rows; ++r) {
        m_grid.rowViews(r, first + m_width, m_row);
        for (int k = 0; k < m_width; ++k)
            m_views[std::size_t(k) * rows + std::size_t(r)] = m_row[std::size_t(first + k)];
    }
}

void ColumnBands::startCopies(int first)
{
    stopPrefetch();
    ++m_passes;
    Copies &band = *m_copies;
    band.columns = {};
    band.bytes = 0;
    band.next = 0;
    m_first = first;
    // Room for every row's end in each column, and a little text.
    const std::size_t perColumn = std::size_t(m_rows) * sizeof(std::uint32_t) + 4096;
    const std::size_t held = std::min<std::size_t>(std::size_t(m_cols - first - 1), band.maxBytes / perColumn);
    band.columns.resize(held);
    for (Copies::Column &column : band.columns) {
        column.ends.reserve(std::size_t(m_rows));
        band.bytes += column.bytes();
    }
    m_width = int(held) + 1;
    startPrefetch();
}

void ColumnBands::copyRows(int to)
{
    Copies &band = *m_copies;
    const auto drop = [&] {
        band.bytes -= band.columns.back().bytes();
        band.columns.pop_back();
        --m_width;
    };
    for (int r = band.next; r < to; ++r) {
        m_grid.rowViews(r, m_first + m_width, m_row);
        for (std::size_t i = 0; i < band.columns.size(); ++i) {
            Copies::Column &column = band.columns[i];
            const QByteArrayView text = m_row[std::size_t(m_first) + 1 + i];
            const auto n = static_cast<std::size_t>(text.size());
            const std::size_t size = column.text.size();
            const std::size_t room = column.text.capacity();
            if (size + n > room) {
                // Half as much again, or what the bound has left: a copy that
                // grows by each text would copy itself row after row.
                std::size_t want = std::max({size + n, room + room / 2, std::size_t(4096)});
                if (band.bytes + (want - room) > band.maxBytes)
                    want = std::max(size + n, band.maxBytes > band.bytes ? band.maxBytes - band.bytes + room : 0);
                // What does not fit leaves the band, last column first.
                while (!band.columns.empty() && band.bytes + (want - room) > band.maxBytes
                       && band.columns.size() > i + 1)
                    drop();
                if (band.bytes + (want - room) > band.maxBytes) {
                    drop();
                    break;
                }
                column.text.reserve(want);
                band.bytes += column.text.capacity() - room;
            }
            column.text.insert(column.text.end(), text.begin(), text.end());
            column.ends.push_back(static_cast<std::uint32_t>(column.text.size()));
        }
        band.next = r + 1;
        // A column that will not fit by the end of the pass, as far as the
        // rows so far tell, leaves now rather than after its copy is made.
        if (band.next % kForecastRows == 0 && !band.columns.empty()) {
            const auto forecast = [&](const Copies::Column &column) {
                return column.ends.capacity() * sizeof(std::uint32_t)
                    + std::uint64_t(column.text.size()) * std::uint64_t(m_rows) / std::uint64_t(band.next);
            };
            std::uint64_t total = 0;
            for (const Copies::Column &column : band.columns)
                total += forecast(column);
            while (!band.columns.empty() && total > band.maxBytes) {
                total -= forecast(band.columns.back());
                drop();
            }
        }
    }
    m_copied.store(band.next, std::memory_order_relaxed);
}

QByteArrayView ColumnBands::copiedCell(int c, int r)
{
    Copies &band = *m_copies;
    // A column of the band whose rows have not been read yet starts a band
    // of its own, which reads it as it goes.
    if (c < m_first || c >= m_first + m_width || (c > m_first && r >= band.next))
        startCopies(c);
    if (c == m_first) {
        if (r >= band.next) {
            copyRows(r + 1);
            return m_row[std::size_t(c)];
        }
        m_grid.rowViews(r, c + 1, m_row);
        return m_row[std::size_t(c)];
    }
    const Copies::Column &column = band.columns[std::size_t(c - m_first - 1)];
    const std::uint32_t from = r == 0 ? 0 : column.ends[std::size_t(r) - 1];
    return QByteArrayView(column.text.data() + from, qsizetype(column.ends[std::size_t(r)] - from));
}
