#include "export/columnbands.h"

#include "base/memorybudget.h"
#include "table/stringgrid.h"

#include <algorithm>
#include <atomic>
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

std::size_t defaultMaxBytes()
{
    if (const std::size_t set = g_maxBytes.load())
        return set;
    // A quarter of what is left: the file store's cache and the output's
    // buffer take their share beside it.
    const std::uint64_t room = memorybudget::available();
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(room / 4, kLeastBytes, kDefaultMostBytes));
}

} // namespace

ColumnBands::ColumnBands(const StringGrid &grid, qsizetype maxViews, std::size_t maxBytes)
    : m_grid(grid)
    , m_cols(grid.ColCount())
    , m_rows(grid.RowCount())
{
    const qsizetype width = maxViews / std::max(m_rows, 1);
    m_bandWidth = int(std::clamp<qsizetype>(width, 1, std::max(m_cols, 1)));
    if (grid.fileTable()) {
        m_copies = std::make_unique<Copies>();
        m_copies->maxBytes = std::min(maxBytes ? maxBytes : defaultMaxBytes(), kMostBytes);
    }
}

ColumnBands::~ColumnBands() = default;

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
    }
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
