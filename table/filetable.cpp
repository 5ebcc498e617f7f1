#include "table/filetable.h"

#include "base/cores.h"
#include "base/fileio.h"
#include "base/memorybudget.h"
#include "base/textcodec.h"
#include "table/csvparser.h"
#include "table/pagedecoder.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <future>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Small enough that the pages a few threads hold and read at once stay far
// below the cache; large enough that a scan pays little per page.
constexpr std::uint64_t kDefaultPageBytes = std::uint64_t(1) << 20;
std::atomic<std::uint64_t> g_pageBytes{kDefaultPageBytes};
std::atomic<std::size_t> g_cacheBudget{std::size_t(64) << 20};
std::atomic<std::uint64_t> g_nextId{1};
std::atomic<int> g_forced{-1};
std::function<void(std::uint64_t)> g_publishHook;

// The window the indexer reads the file through.
constexpr std::size_t kWindow = std::size_t(8) << 20;
std::atomic<std::size_t> g_windowBytes{kWindow};
constexpr std::uint64_t kReportEvery = std::uint64_t(1) << 20;

// Reads up to n bytes at offset; fewer only at the end of the file or on an
// error.
std::size_t readAt(int fd, char *out, std::size_t n, std::uint64_t offset)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

// A digest of a page's bytes that tells whether they are still the same
// (never 0, which marks a page not read yet): a keyed sum of products in the
// manner of the fast non-cryptographic hashes, whose key moves with every
// 64 bytes so that the order of the bytes counts. It runs at memory speed
// beside the parse.
std::uint64_t fingerprint(const char *p, std::size_t n)
{
    const auto mix = [](std::uint64_t h, std::uint64_t word) {
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 29);
    };
    std::uint64_t h = mix(0x165667B19E3779F9ull, n);
#if defined(__SSE2__)
    __m128i acc[4] = {_mm_set_epi64x(0x61C8864E7A143579ll, 0x27D4EB2F165667C5ll),
                      _mm_set_epi64x(0x2545F4914F6CDD1Dll, 0x5851F42D4C957F2Dll),
                      _mm_set_epi64x(0x14057B7EF767814Fll, 0x7FB5D329728EA185ll),
                      _mm_set_epi64x(0x1B873593CC9E2D51ll, 0x0E6546B64E5E3A4Bll)};
    const __m128i keys[4] = {_mm_set_epi64x(0x7C01812CF721AD1Cll, 0x3A3E5C8E6D2A9F17ll),
                             _mm_set_epi64x(0x1F67B3B7A4A44072ll, 0x56A2B4C5D6E7F809ll),
                             _mm_set_epi64x(0x4B7B9F1E2A3C5D6Ell, 0x0FEDCBA987654321ll),
                             _mm_set_epi64x(0x6C8E9CF570932BD5ll, 0x2D358DCCAA6C78A5ll)};
    const __m128i step = _mm_set1_epi64x(0x9FB21C651E98DF25ll);
    __m128i shift = _mm_setzero_si128();
    for (; n >= 64; p += 64, n -= 64) {
        shift = _mm_add_epi64(shift, step);
        for (int j = 0; j < 4; ++j) {
            const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * j));
            const __m128i keyed = _mm_xor_si128(data, _mm_add_epi64(keys[j], shift));
            acc[j] = _mm_add_epi64(acc[j], _mm_mul_epu32(keyed, _mm_srli_epi64(keyed, 32)));
            acc[j] = _mm_add_epi64(acc[j], _mm_shuffle_epi32(data, 0x4E));
        }
    }
    for (const __m128i &lane : acc) {
        std::uint64_t words[2];
        std::memcpy(words, &lane, sizeof words);
        h = mix(mix(h, words[0]), words[1]);
    }
#endif
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = mix(h, word);
    }
    for (; n > 0; ++p, --n)
        h = mix(h, static_cast<unsigned char>(*p));
    return h | 1;
}

// Whether [p, e) holds a byte that no printable-ASCII cell holds: below 0x20,
// or 0x7F and up.
bool beyondPrintable(const char *p, const char *e)
{
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    __m128i seen = _mm_setzero_si128();
    for (; e - p >= 16; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // Signed: the bytes from 0x80 on are below 0x20 too.
        seen = _mm_or_si128(seen, _mm_or_si128(_mm_cmpgt_epi8(low, x), _mm_cmpeq_epi8(x, del)));
    }
    if (_mm_movemask_epi8(seen))
        return true;
#endif
    unsigned beyond = 0;
    for (; p < e; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        beyond |= static_cast<unsigned>(b < 0x20) | static_cast<unsigned>(b >= 0x7F);
    }
    return beyond != 0;
}

} // namespace

// A page's rows, parsed. Fields that need no decoding are read where they
// stand in the page's bytes (so a row none of whose fields needed decoding is
// its own bytes, separators and all); decoded texts follow those bytes.
struct FileTable::Page {
    static constexpr std::uint32_t kDecoded = 0x80000000u; // while parsing: an offset into decodedText

    std::uint64_t firstRow = 0;
    std::uint64_t rows = 0;
    std::size_t bytes = 0;
    std::vector<char> text;
    std::vector<char> decodedText;
    std::vector<std::uint32_t> decodedCells; // cells whose text is in decodedText (some since dropped)
    std::vector<std::uint32_t> rowFirstCell; // rows + 1 entries
    std::vector<std::uint32_t> rowEnd;       // where each row's bytes end, its line end included
    std::vector<std::uint32_t> cellStart;
    std::vector<std::uint32_t> cellEnd;
    std::vector<bool> rowDecoded;
    // The row being parsed has a quoted field.
    bool decoded = false;

    void addCell(std::uint64_t start, std::uint64_t end)
    {
        cellStart.push_back(static_cast<std::uint32_t>(start));
        cellEnd.push_back(static_cast<std::uint32_t>(end));
    }
    // The cells of a row begun but not ended.
    void dropPartialRow()
    {
        cellStart.resize(rowFirstCell.back());
        cellEnd.resize(rowFirstCell.back());
    }
    void endRow(int fields)
    {
        // The parser dropped an empty last piece.
        const std::size_t keep = rowFirstCell.back() + static_cast<std::size_t>(fields);
        if (cellStart.size() > keep) {
            cellStart.resize(keep);
            cellEnd.resize(keep);
        }
        rowFirstCell.push_back(static_cast<std::uint32_t>(cellStart.size()));
        rowDecoded.push_back(decoded);
        decoded = false;
    }
    // Puts the decoded texts behind the page's bytes.
    void finish()
    {
        if (decodedText.empty())
            return;
        const auto base = static_cast<std::uint32_t>(text.size());
        text.insert(text.end(), decodedText.begin(), decodedText.end());
        decodedText = {};
        for (const std::uint32_t i : decodedCells) {
            if (i < cellStart.size() && (cellStart[i] & kDecoded)) {
                cellStart[i] = base + (cellStart[i] & ~kDecoded);
                cellEnd[i] = base + (cellEnd[i] & ~kDecoded);
            }
        }
        decodedCells = {};
    }
    std::uint64_t parsedRows() const { return rowFirstCell.size() - 1; }
    QByteArrayView cell(std::uint64_t row, int col) const
    {
        if (row >= parsedRows() || col < 0)
            return {};
        const std::uint64_t idx = rowFirstCell[row] + static_cast<std::uint64_t>(col);
        if (idx >= rowFirstCell[row + 1])
            return {};
        return QByteArrayView(text.data() + cellStart[idx], static_cast<qsizetype>(cellEnd[idx] - cellStart[idx]));
    }
};

namespace {

struct PinnedPage {
    std::uint64_t owner = 0;
    std::uint64_t firstRow = 0;
    std::uint64_t endRow = 0;
    std::shared_ptr<const FileTable::Page> page;
};

thread_local PinnedPage t_pins[FileTable::kPinnedPages];

// The page this thread could not hold last, for want of memory: the rest of
// its rows read as empty at once, instead of each of them parsing the page
// again before failing.
struct UnreadPage {
    std::uint64_t owner = 0;
    std::size_t index = 0;
};
thread_local UnreadPage t_unread;

} // namespace

// What the two scanners of an index share: the second's row starts of its
// window (for the first to meet), its page ends, and how far it got.
struct FileTable::Split {
    struct Candidate {
        std::uint64_t offset;
        std::uint32_t fields;
        std::uint8_t lineEnd; // 0 CR LF, 1 LF, 2 CR, 3 none
    };
    struct Entry {
        std::uint64_t offset;
        std::uint64_t row;  // counted from the second scanner's start
        int widest;         // the most fields of its rows past the window so far
    };

    std::uint64_t from = 0; // where the second scanner looks for a line end
    std::atomic<std::uint64_t> done{0}; // bytes it has scanned from there
    std::atomic<bool> abandoned{false};
    // Set once candidates is complete (then only read).
    std::atomic<bool> windowDone{false};
    std::vector<Candidate> candidates;
    std::mutex lock;
    std::condition_variable heard;
    // Under lock:
    std::vector<Entry> entries;
    bool finished = false;
    std::exception_ptr failure;
};

// Walks the file's records as the parser splits them, without holding them:
// the bytes pass through a window that slides forward (and, after a quote that
// never closes, back to it once).
class FileTable::Scanner
{
public:
    Scanner(FileTable &table) : m_table(&table), m_fd(table.m_fd), m_size(table.m_size), m_sep(table.m_separator)
    {
        m_buf.resize(g_windowBytes.load() + 16);
        m_aheadBuf.resize(m_buf.size());
        m_data = m_buf.data();
    }
    ~Scanner()
    {
        if (m_ahead.valid())
            m_ahead.wait();
    }
    // Over a page's bytes in memory (from..from+size of the file), giving
    // every field to page.
    Scanner(const char *data, std::uint64_t from, std::uint64_t size, char separator, Page &page)
        : m_fd(-1), m_size(from + size), m_sep(separator), m_data(data), m_from(from), m_to(from + size), m_page(&page),
          m_settledCols(INT_MAX)
    {
    }

    // Parses the page's records from its first byte to its last.
    void parsePage()
    {
        std::uint64_t pos = m_from;
        while (pos < m_size) {
            if (pos > m_quoteAt || m_quoteAt == kNone)
                pos = fastRecords(pos);
            if (pos < m_size)
                pos = parseRecord(pos);
        }
        m_page->finish();
    }

    std::uint64_t size() const { return m_size; }

    // Indexes the file from its text's start, publishing pages as it goes.
    // With split, it stops at the first row start that the second scanner
    // found too (synced() then), unless it finds none within that scanner's
    // window of row starts: then it goes on alone to the end.
    void run(const std::function<void(std::int64_t)> &progressed, const std::atomic<bool> *cancel,
             std::uint64_t maxRows, Split *split)
    {
        const std::uint64_t start = m_table->m_start;
        m_maxRows = maxRows;
        m_split = split;
        m_cancel = cancel;
        m_watchFrom = split ? split->from : kNone;
        m_nextMark = nextMark(start);
        m_settledFrom = start + 1;
        const auto tick = [&](std::uint64_t pos) {
            report(progressed, pos);
            if (cancel && cancel->load(std::memory_order_relaxed))
                throw ParseCancelled();
        };
        m_end = scan(start, tick);
        if (!m_stop)
            m_split = nullptr;
    }

    // The second scanner: from the first line end at or after split.from
    // (a row start only if that line end is outside quotes, which nothing
    // can know yet), keeping its page ends and, for a window of rows, every
    // row start for the first scanner to meet. Never throws; a failure is
    // kept in split.
    void runSecond(Split &split, const std::atomic<bool> *cancel, std::uint64_t maxRows)
    {
        m_second = true;
        m_split = &split;
        try {
            const std::uint64_t start = lineStartAfter(split.from);
            // Rows of the window may be no rows of the file; past that many
            // more than the file may have, the file has too many anyway.
            m_maxRows = maxRows > UINT64_MAX - kSyncRows ? UINT64_MAX : maxRows + kSyncRows;
            m_rowStart = start;
            m_watchFrom = start;
            m_recordTo = start + syncBytes();
            m_nextMark = nextMark(start);
            m_settledFrom = m_recordTo;
            const auto tick = [&](std::uint64_t pos) {
                split.done.store(pos - split.from, std::memory_order_relaxed);
                if (split.abandoned.load(std::memory_order_relaxed))
                    throw Abandoned();
                if (cancel && cancel->load(std::memory_order_relaxed))
                    throw ParseCancelled();
            };
            m_end = start < m_size ? scan(start, tick) : start;
            split.done.store(m_end - split.from, std::memory_order_relaxed);
        } catch (const Abandoned &) {
        } catch (...) {
            split.failure = std::current_exception();
        }
        if (!split.windowDone.load(std::memory_order_relaxed))
            endWindow();
        std::lock_guard lock(split.lock);
        split.finished = true;
        split.heard.notify_all();
    }

    bool synced() const { return m_split != nullptr; }

    // Publishes the rows of the second scanner from the row start where they
    // met on, as it finds them, until it ends; then the table's totals.
    void joinSecond(Scanner &second, const std::function<void(std::int64_t)> &progressed,
                    const std::atomic<bool> *cancel)
    {
        Split &split = *m_split;
        const std::size_t met = m_syncAt;
        const std::uint64_t metAt = split.candidates[met].offset;
        // Rows of the window from the meeting on: their widths and line ends.
        int widest = m_maxFields;
        for (std::size_t i = met; i < split.candidates.size(); ++i) {
            widest = std::max(widest, static_cast<int>(split.candidates[i].fields));
            if (split.candidates[i].lineEnd < 3)
                ++m_lineEnds[split.candidates[i].lineEnd];
        }
        const std::uint64_t base = m_rows - met;
        std::size_t taken = 0;
        bool finished = false;
        std::vector<Split::Entry> entries;
        while (!finished) {
            {
                std::unique_lock lock(split.lock);
                split.heard.wait_for(lock, std::chrono::milliseconds(20),
                                     [&] { return split.finished || split.entries.size() > taken; });
                finished = split.finished;
                entries.assign(split.entries.begin() + static_cast<std::ptrdiff_t>(taken), split.entries.end());
                taken = split.entries.size();
            }
            if (finished && split.failure)
                std::rethrow_exception(split.failure);
            for (const Split::Entry &e : entries) {
                // Before the first page end that one scanner alone would
                // have made past the meeting, the second one's are its own.
                if (e.offset < m_nextMark)
                    continue;
                m_table->m_maxFields.store(std::max(widest, e.widest), std::memory_order_relaxed);
                m_table->publish(e.offset, base + e.row);
            }
            report(progressed, split.from + split.done.load(std::memory_order_relaxed));
            if (cancel && cancel->load(std::memory_order_relaxed))
                throw ParseCancelled();
        }
        m_rows = base + second.m_rows;
        m_maxFields = std::max(widest, second.m_maxFields);
        for (int k = 0; k < 3; ++k)
            m_lineEnds[k] += second.m_lineEnds[k];
        // Cells beyond ASCII before the meeting are this scanner's finding,
        // from it on the second's.
        if (m_beyondAt.size() < second.m_beyondAt.size())
            m_beyondAt.resize(second.m_beyondAt.size(), kNone);
        for (std::size_t c = 0; c < second.m_beyondAt.size(); ++c) {
            if (second.m_beyondAt[c] != kNone && second.m_beyondAt[c] >= metAt)
                m_beyondAt[c] = second.m_beyondAt[c];
        }
        m_end = second.m_end;
        m_size = second.m_size;
        joinedScans.fetch_add(1, std::memory_order_relaxed);
    }

    // The table's totals, once the rows are all found.
    void finish(const std::function<void(std::int64_t)> &progressed)
    {
        const std::uint64_t total = m_table->m_size - m_table->m_start;
        if (progressed && total > m_reported)
            progressed(static_cast<std::int64_t>(total - m_reported));
        if (m_rows > m_maxRows)
            throw TooManyRows();
        if (m_rows > m_table->m_entries[m_table->published() - 1].firstRow)
            m_table->publish(m_end, m_rows);
        m_table->m_maxFields.store(m_maxFields, std::memory_order_relaxed);
        std::copy(m_lineEnds, m_lineEnds + 3, m_table->m_lineEnds);
        m_table->m_beyondAt = m_beyondAt;
        if (m_size < m_table->m_size)
            m_table->m_damaged.store(true);
        // Outside quotes the text ends with its last record, so its last
        // byte tells; inside, a quote left open makes it plain data.
        char last = '\n';
        if (m_size > m_table->m_start)
            readAt(m_fd, &last, 1, m_size - 1);
        m_table->m_lastLineEnded = last == '\n' || last == '\r';
    }

    static std::atomic<std::uint64_t> joinedScans;

private:
    static constexpr std::uint64_t kNone = UINT64_MAX;
    static constexpr std::size_t kSyncRows = std::size_t(1) << 18;
    struct Abandoned {};

    // The second scanner's window of row starts: about half a read window,
    // so that the tests' small windows meet (and miss) often.
    static std::uint64_t syncBytes()
    {
        return std::clamp<std::uint64_t>(g_windowBytes.load() / 2, 64, std::uint64_t(4) << 20);
    }

    // Pages end at the first row start at or past a multiple of the page
    // size, wherever the scan began: two scanners that meet agree on every
    // page end after it.
    std::uint64_t nextMark(std::uint64_t pos) const
    {
        const std::uint64_t page = m_table->m_pageBytes;
        return (pos / page + 1) * page;
    }

    template<typename Tick>
    std::uint64_t scan(std::uint64_t pos, const Tick &tick)
    {
        std::uint64_t ticked = pos;
        while (pos < m_size && !m_stop) {
            if (pos > m_quoteAt || m_quoteAt == kNone)
                pos = fastRecords(pos);
            if (pos < m_size && !m_stop)
                pos = parseRecord(pos);
            if (pos - ticked >= kReportEvery) {
                tick(pos);
                ticked = pos;
            }
        }
        return pos;
    }

    // Progress as bytes of the text: this scanner's up to the split, the
    // second's from it.
    void report(const std::function<void(std::int64_t)> &progressed, std::uint64_t pos)
    {
        std::uint64_t done = pos - m_table->m_start;
        if (m_split) {
            done = std::min(pos, m_split->from) - m_table->m_start
                + m_split->done.load(std::memory_order_relaxed);
        }
        if (progressed && done > m_reported)
            progressed(static_cast<std::int64_t>(done - m_reported));
        m_reported = std::max(m_reported, done);
    }

    // Where the row after the first line end at or past pos starts (the
    // size when there is none).
    std::uint64_t lineStartAfter(std::uint64_t pos)
    {
        while (pos < m_size && ensure(pos)) {
            const char *p = ptr(pos);
            const char *e = ptr(m_to);
            const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
            const char *cr = static_cast<const char *>(std::memchr(p, '\r', static_cast<std::size_t>((lf ? lf : e) - p)));
            if (cr) {
                const std::uint64_t at = m_from + static_cast<std::uint64_t>(cr - m_data);
                return at + 1 < m_size && byteAt(at + 1) == '\n' ? at + 2 : at + 1;
            }
            if (lf)
                return m_from + static_cast<std::uint64_t>(lf - m_data) + 1;
            pos = m_to;
        }
        return m_size;
    }

    // The second scanner's window is complete: the first may compare.
    void endWindow()
    {
        m_watchFrom = kNone;
        m_maxFields = 0;
        std::fill(m_lineEnds, m_lineEnds + 3, 0);
        m_split->windowDone.store(true, std::memory_order_release);
    }

    // A row ended at next, a row start at or past m_watchFrom.
    void watch(std::uint64_t next, int fields)
    {
        Split &split = *m_split;
        if (m_second) {
            int lineEnd = 3;
            for (int k = 0; k < 3; ++k)
                lineEnd = m_lineEnds[k] ? k : lineEnd;
            std::fill(m_lineEnds, m_lineEnds + 3, 0);
            split.candidates.push_back({m_rowStart, static_cast<std::uint32_t>(fields), static_cast<std::uint8_t>(lineEnd)});
            m_rowStart = next;
            if (next >= m_recordTo || split.candidates.size() >= kSyncRows)
                endWindow();
            return;
        }
        // The second scanner is far ahead by now, unless its start was slow
        // to find (a line far longer than the window).
        while (!split.windowDone.load(std::memory_order_acquire)) {
            if (m_cancel && m_cancel->load(std::memory_order_relaxed))
                throw ParseCancelled();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const std::vector<Split::Candidate> &candidates = split.candidates;
        while (m_syncAt < candidates.size() && candidates[m_syncAt].offset < next)
            ++m_syncAt;
        if (m_syncAt == candidates.size()) {
            // No meeting within the window: the second scanner started
            // inside a quoted field and reads the file out of step.
            split.abandoned.store(true, std::memory_order_relaxed);
            m_split = nullptr;
            m_watchFrom = kNone;
            return;
        }
        if (candidates[m_syncAt].offset == next)
            m_stop = true;
        else
            m_watchFrom = candidates[m_syncAt].offset;
    }

    // Makes the window start at pos; false when nothing is there (the file
    // ends, or ended sooner than it did when opened).
    bool load(std::uint64_t pos)
    {
        const std::size_t capacity = m_buf.size() - 16;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, m_size - pos));
        std::size_t got = 0;
        if (m_ahead.valid() && pos == m_aheadFrom) {
            got = m_ahead.get();
            std::swap(m_buf, m_aheadBuf);
        } else {
            if (m_ahead.valid())
                m_ahead.wait();
            got = readAt(m_fd, m_buf.data(), want, pos);
        }
        m_data = m_buf.data();
        m_from = pos;
        m_to = pos + got;
        if (got < want)
            m_size = m_to; // truncated under us: what is left ends the text
        // The other core reads the next window while this one scans.
        if (m_to < m_size && !m_aheadBuf.empty()) {
            m_aheadFrom = m_to;
            const std::size_t next = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, m_size - m_to));
            m_ahead = std::async(std::launch::async,
                                 [fd = m_fd, out = m_aheadBuf.data(), next, from = m_to] { return readAt(fd, out, next, from); });
        }
        return got > 0;
    }
    // The window's bytes from pos on (pos < m_size); reloads when pos lies outside.
    bool ensure(std::uint64_t pos)
    {
        if (pos >= m_from && pos < m_to)
            return true;
        return pos < m_size && load(pos);
    }
    const char *ptr(std::uint64_t pos) const { return m_data + (pos - m_from); }
    char byteAt(std::uint64_t pos)
    {
        return ensure(pos) ? *ptr(pos) : '\0';
    }

    // The first separator, CR or LF at or after pos, or the size.
    std::uint64_t findSpecial(std::uint64_t pos)
    {
        while (pos < m_size && ensure(pos)) {
            const char *p = ptr(pos);
            const char *e = ptr(m_to);
#if defined(__SSE2__)
            const __m128i vs = _mm_set1_epi8(m_sep);
            const __m128i vcr = _mm_set1_epi8('\r');
            const __m128i vlf = _mm_set1_epi8('\n');
            const __m128i low = _mm_set1_epi8(0x20);
            const __m128i del = _mm_set1_epi8(0x7F);
            while (e - p >= 16) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const int mask = _mm_movemask_epi8(
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, vs), _mm_cmpeq_epi8(x, vcr)), _mm_cmpeq_epi8(x, vlf)));
                const auto beyond = m_proving ? static_cast<unsigned>(_mm_movemask_epi8(
                                                    _mm_or_si128(_mm_cmpgt_epi8(low, x), _mm_cmpeq_epi8(x, del))))
                                              : 0u;
                if (mask) {
                    const int at = __builtin_ctz(static_cast<unsigned>(mask));
                    m_beyond |= (beyond & ((1u << at) - 1)) != 0;
                    return m_from + static_cast<std::uint64_t>(p - m_data) + static_cast<std::uint64_t>(at);
                }
                m_beyond |= beyond != 0;
                p += 16;
            }
#endif
            for (; p < e; ++p) {
                if (*p == m_sep || *p == '\r' || *p == '\n')
                    return m_from + static_cast<std::uint64_t>(p - m_data);
                m_beyond |= m_proving && beyondPrintable(p, p + 1);
            }
            pos = m_to;
        }
        return m_size;
    }

    std::uint64_t findQuote(std::uint64_t pos)
    {
        while (pos < m_size && ensure(pos)) {
            const char *p = ptr(pos);
            const void *hit = std::memchr(p, '"', static_cast<std::size_t>(m_to - pos));
            if (m_proving)
                m_beyond |= beyondPrintable(p, hit ? static_cast<const char *>(hit) : ptr(m_to));
            if (hit)
                return m_from + static_cast<std::uint64_t>(static_cast<const char *>(hit) - m_data);
            pos = m_to;
        }
        return m_size;
    }

    // The closing quote of the field opened at open, or the size when the
    // text ends first (the field is then read as unquoted).
    std::uint64_t findClose(std::uint64_t open)
    {
        std::uint64_t p = open + 1;
        if (p >= m_failFrom) {
            // Past a failed search every full run of quotes is even, so only
            // the run starting here can close the field.
            std::uint64_t q = p;
            while (q < m_size && byteAt(q) == '"')
                ++q;
            return ((q - p) % 2 == 1) ? q - 1 : m_size;
        }
        while (true) {
            const std::uint64_t q = findQuote(p);
            if (q >= m_size) {
                m_failFrom = std::min(m_failFrom, open + 1);
                return m_size;
            }
            if (q + 1 < m_size && byteAt(q + 1) == '"') {
                p = q + 2;
                continue;
            }
            return q;
        }
    }

    // The cell of column col in the record that starts at record holds a
    // byte beyond printable ASCII.
    void markBeyond(int col, std::uint64_t record)
    {
        const auto c = static_cast<std::size_t>(col);
        if (c >= m_beyondAt.size())
            m_beyondAt.resize(c + 1, kNone);
        m_beyondAt[c] = m_beyondAt[c] == kNone ? record : std::max(m_beyondAt[c], record);
        while (static_cast<std::size_t>(m_settledCols) < m_beyondAt.size() && settled(m_settledCols))
            ++m_settledCols;
    }
    bool settled(int col) const
    {
        if (col < m_settledCols)
            return true;
        const auto c = static_cast<std::size_t>(col);
        return c < m_beyondAt.size() && m_beyondAt[c] != kNone && m_beyondAt[c] >= m_settledFrom;
    }

    // The same for the bytes of a run of plain records marked in beyond,
    // 16 of them from p (at offset pAt of the file), with the separators and
    // line ends in special: the record at rec is in its field `fields`.
    void markBeyond(const char *p, unsigned special, unsigned beyond, int fields, const char *rec,
                    std::uint64_t pAt)
    {
        const auto at = [&](const char *q) { return pAt + static_cast<std::uint64_t>(q - p); };
        while (special && beyond) {
            const int k = __builtin_ctz(special);
            const char *s = p + k;
            special &= special - 1;
            if (s < rec)
                continue;
            if (beyond & ((1u << k) - 1))
                markBeyond(fields, at(rec));
            beyond &= ~0u << k;
            if (*s == m_sep) {
                ++fields;
                continue;
            }
            rec = s + 1 + (*s == '\r' && k < 15 && s[1] == '\n' ? 1 : 0);
            fields = 0;
        }
        if (beyond)
            markBeyond(fields, at(rec));
    }

    void endRow(std::uint64_t next, int fields)
    {
        ++m_rows;
        m_maxFields = std::max(m_maxFields, fields);
        if (m_page) {
            m_page->endRow(fields);
            m_page->rowEnd.push_back(static_cast<std::uint32_t>(next - m_from));
            return;
        }
        if (m_rows > m_maxRows)
            throw TooManyRows();
        if (next >= m_nextMark) {
            m_nextMark = nextMark(next);
            if (m_second) {
                std::lock_guard lock(m_split->lock);
                m_split->entries.push_back({next, m_rows, m_watchFrom == kNone ? m_maxFields : 0});
                m_split->heard.notify_all();
            } else {
                m_table->m_maxFields.store(m_maxFields, std::memory_order_relaxed);
                m_table->publish(next, m_rows);
            }
        }
        if (next >= m_watchFrom) [[unlikely]]
            watch(next, fields);
    }

    // The text of the field [start, end) as the parser decodes it: a quoted
    // field (close is its closing quote) loses its quotes and the doubling of
    // inner ones; the bytes after its closing quote stay.
    void giveField(std::uint64_t start, std::uint64_t close, std::uint64_t end)
    {
        if (close == kNone) {
            m_page->addCell(start - m_from, end - m_from);
            return;
        }
        std::vector<char> &text = m_page->decodedText;
        m_page->decoded = true;
        const auto from = static_cast<std::uint32_t>(text.size());
        for (const char *p = ptr(start + 1), *stop = ptr(close); p < stop;) {
            const void *hit = std::memchr(p, '"', static_cast<std::size_t>(stop - p));
            const char *q = hit ? static_cast<const char *>(hit) : stop;
            text.insert(text.end(), p, q < stop ? q + 1 : stop);
            p = q < stop ? q + 2 : stop;
        }
        text.insert(text.end(), ptr(close + 1), ptr(end));
        m_page->decodedCells.push_back(static_cast<std::uint32_t>(m_page->cellStart.size()));
        m_page->cellStart.push_back(Page::kDecoded | from);
        m_page->cellEnd.push_back(Page::kDecoded | static_cast<std::uint32_t>(text.size()));
    }

    // One record, byte rule by byte rule; returns where the next begins.
    std::uint64_t parseRecord(std::uint64_t pos)
    {
        const std::uint64_t record = pos;
        int fields = 0;
        bool lastEmpty = false;
        while (true) {
            const std::uint64_t fieldStart = pos;
            std::uint64_t fieldEnd;
            bool empty;
            std::uint64_t quotedTo = kNone;
            // The searches below note what they pass over; a quote that
            // never closes passed over more than its field.
            m_beyond = false;
            m_proving = !settled(fields);
            if (pos < m_size && byteAt(pos) == '"') {
                const std::uint64_t close = findClose(pos);
                if (close < m_size) {
                    fieldEnd = findSpecial(close + 1);
                    empty = close == pos + 1 && fieldEnd == close + 1;
                    quotedTo = close;
                } else {
                    m_beyond = false;
                    fieldEnd = findSpecial(pos);
                    empty = false;
                }
            } else {
                fieldEnd = findSpecial(pos);
                empty = fieldEnd == fieldStart;
            }
            if (m_beyond)
                markBeyond(fields, record);
            if (m_page)
                giveField(fieldStart, quotedTo, fieldEnd);
            ++fields;
            lastEmpty = empty;
            pos = fieldEnd;
            if (pos >= m_size)
                break;
            const char c = byteAt(pos);
            if (c == m_sep) {
                ++pos;
                if (pos >= m_size) {
                    lastEmpty = true;
                    ++fields;
                    if (m_page)
                        giveField(pos, kNone, pos);
                    break;
                }
                continue;
            }
            if (c == '\r' && pos + 1 < m_size && byteAt(pos + 1) == '\n') {
                ++m_lineEnds[0];
                pos += 2;
            } else {
                ++m_lineEnds[c == '\n' ? 1 : 2];
                ++pos;
            }
            break;
        }
        if (lastEmpty)
            --fields;
        endRow(std::min(pos, m_size), fields);
        return pos;
    }

    // Records without a quote, many at a time, from pos (a record start) to
    // the first quote or the end of the window; returns where it stopped,
    // always a record start.
    std::uint64_t fastRecords(std::uint64_t pos)
    {
        if (m_to < m_size && (pos < m_from || m_to - pos < 4096))
            load(pos);
        if (pos < m_from || pos >= m_to)
            return pos;
        const char *start = m_data;
        const char *p = ptr(pos);
        const char *e = ptr(m_to);
        const char *rec = p;
        const char *piece = p;
        int fields = 0;
        const auto at = [&](const char *q) { return m_from + static_cast<std::uint64_t>(q - start); };
#if defined(__SSE2__)
        const __m128i vs = _mm_set1_epi8(m_sep);
        const __m128i vcr = _mm_set1_epi8('\r');
        const __m128i vlf = _mm_set1_epi8('\n');
        const __m128i vq = _mm_set1_epi8('"');
        const __m128i low = _mm_set1_epi8(0x20);
        const __m128i del = _mm_set1_epi8(0x7F);
        for (; e - p >= 16; p += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            auto special = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, vs), _mm_cmpeq_epi8(x, vcr)), _mm_cmpeq_epi8(x, vlf))));
            const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vq)));
            // Bytes of cells beyond printable ASCII (the separator and line
            // ends are no cell's).
            auto beyond = static_cast<unsigned>(_mm_movemask_epi8(
                              _mm_or_si128(_mm_cmpgt_epi8(low, x), _mm_cmpeq_epi8(x, del))))
                & ~special;
            if (quotes) {
                special &= (1u << __builtin_ctz(quotes)) - 1;
                beyond &= (1u << __builtin_ctz(quotes)) - 1;
            }
            // Only cells of columns not yet settled need a place.
            if (beyond && fields + 16 >= m_settledCols) [[unlikely]]
                markBeyond(p, special, beyond, fields, rec, at(p));
            while (special) {
                const char *s = p + __builtin_ctz(special);
                special &= special - 1;
                if (s < rec)
                    continue; // the LF of a CR LF already taken
                if (*s == m_sep) {
                    if (m_page)
                        m_page->addCell(static_cast<std::uint64_t>(piece - start), static_cast<std::uint64_t>(s - start));
                    ++fields;
                    piece = s + 1;
                    continue;
                }
                const char *next = s + 1;
                int kind = *s == '\n' ? 1 : 2;
                if (*s == '\r') {
                    if (s + 1 >= e)
                        return stopAt(rec);
                    if (s[1] == '\n') {
                        kind = 0;
                        ++next;
                    }
                }
                ++m_lineEnds[kind];
                if (m_page)
                    m_page->addCell(static_cast<std::uint64_t>(piece - start), static_cast<std::uint64_t>(s - start));
                rec = next;
                endRow(at(next), fields + 1 - (piece == s ? 1 : 0));
                fields = 0;
                piece = next;
                if (m_stop) [[unlikely]]
                    return stopAt(rec);
            }
            if (quotes) {
                m_quoteAt = at(p + __builtin_ctz(quotes));
                return stopAt(rec);
            }
        }
#endif
        (void)e;
        m_quoteAt = at(p);
        return stopAt(rec);
    }

    // Where the record run stops: the record begun there is parsed anew.
    std::uint64_t stopAt(const char *rec)
    {
        if (m_page)
            m_page->dropPartialRow();
        return m_from + static_cast<std::uint64_t>(rec - m_data);
    }

    FileTable *m_table = nullptr;
    int m_fd;
    std::uint64_t m_size;
    char m_sep;
    std::vector<char> m_buf;
    // The window after this one, being read meanwhile.
    std::vector<char> m_aheadBuf;
    std::future<std::size_t> m_ahead;
    std::uint64_t m_aheadFrom = 0;
    const char *m_data = nullptr;
    std::uint64_t m_from = 0;
    std::uint64_t m_to = 0;
    Page *m_page = nullptr;
    std::uint64_t m_failFrom = kNone;
    // The quote (or window end) that stopped the record run last; records
    // up to it take the byte rules.
    std::uint64_t m_quoteAt = kNone;
    std::uint64_t m_rows = 0;
    std::uint64_t m_maxRows = UINT64_MAX;
    // The next page ends at the first row start at or past this.
    std::uint64_t m_nextMark = 0;
    // Where the scan ended.
    std::uint64_t m_end = 0;
    // Bytes of progress told.
    std::uint64_t m_reported = 0;
    const std::atomic<bool> *m_cancel = nullptr;
    // The split this scanner takes part in (null once alone), and which part.
    Split *m_split = nullptr;
    bool m_second = false;
    // Rows ending at or past this are looked at for the split: the first
    // scanner's meeting, the second's window of row starts.
    std::uint64_t m_watchFrom = kNone;
    // The first scanner: the second's row start it meets next (or met).
    std::size_t m_syncAt = 0;
    bool m_stop = false;
    // The second scanner: where the row being read starts, and where its
    // window of row starts ends.
    std::uint64_t m_rowStart = 0;
    std::uint64_t m_recordTo = 0;
    int m_maxFields = 0;
    std::uint64_t m_lineEnds[3] = {};
    // What the searches passed over since it was last cleared held a byte
    // beyond printable ASCII.
    bool m_beyond = false;
    // Per column: where the last record whose cell there holds a byte beyond
    // printable ASCII starts (kNone: no such cell).
    std::vector<std::uint64_t> m_beyondAt;
    // A column is settled once it holds a cell beyond ASCII in a record from
    // m_settledFrom on: no later cell changes what is known of it, so its
    // bytes are no longer looked at (a page's, never). Columns
    // 0..m_settledCols-1 all are.
    int m_settledCols = 0;
    std::uint64_t m_settledFrom = 1;
    // The field being searched is in a column not yet settled.
    bool m_proving = true;
};

FileTable::~FileTable()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<std::shared_ptr<FileTable>> FileTable::open(const QString &path, char separator, const TextEncoding &encoding,
                                                   std::uint64_t start)
{
    std::shared_ptr<const PageDecoder> decoder = PageDecoder::make(encoding, separator);
    if (!decoder && !encoding.isUtf8())
        return failure(fileio::cannotOpenMessage(path, textencoding::displayName(encoding)));
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failure(fileio::cannotOpenMessage(path, QString::fromLocal8Bit(std::strerror(errno))));
    std::shared_ptr<FileTable> table(new FileTable);
    table->m_fd = fd;
    table->m_path = path;
    table->m_id = g_nextId.fetch_add(1);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    table->m_size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    table->m_start = std::min(start, table->m_size);
    struct stat status {};
    if (::fstat(fd, &status) == 0)
        table->m_stamp = {static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
                          static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
    table->m_separator = separator;
    table->m_encoding = encoding;
    table->m_decoder = std::move(decoder);
    table->m_pageBytes = g_pageBytes.load();
    // Loading a page takes several times its size for a moment (the parser
    // reserves room for its worst case), beside the cache.
    table->m_cacheBudget = static_cast<std::size_t>(
        std::min<std::uint64_t>(g_cacheBudget.load(), memorybudget::available() / 8));
    // A page ends at the first record end past m_pageBytes, so there are at
    // most size / m_pageBytes + 1 pages, plus the entry that ends the last.
    table->m_entries.reserve(static_cast<std::size_t>(table->m_size / table->m_pageBytes + 3));
    table->m_prints = std::make_unique<std::atomic<std::uint64_t>[]>(table->m_entries.capacity());
    table->m_entries.push_back({table->m_start, 0});
    table->m_published.store(1);
    return table;
}

bool FileTable::canRead(const TextEncoding &encoding, char separator)
{
    return encoding.isUtf8() || PageDecoder::make(encoding, separator) != nullptr;
}

void FileTable::publish(std::uint64_t offset, std::uint64_t row)
{
    const std::size_t n = m_entries.size();
    if (n == m_entries.capacity())
        return; // cannot happen by the bound above; never move what readers see
    m_entries.push_back({offset, row});
    m_published.store(n + 1, std::memory_order_release);
    if (g_publishHook)
        g_publishHook(row);
}

void FileTable::setPublishHook(std::function<void(std::uint64_t rows)> hook)
{
    g_publishHook = std::move(hook);
}

std::atomic<std::uint64_t> FileTable::Scanner::joinedScans{0};

void FileTable::index(const std::function<void(std::int64_t)> &progressed, const std::atomic<bool> *cancel,
                      std::uint64_t maxRows)
{
    if (m_decoder && m_decoder->wide()) {
        indexUnits(progressed, cancel, maxRows);
        m_indexed.store(true, std::memory_order_release);
        return;
    }
    // Two cores: a second scanner starts at the middle, at a line end. Once
    // the first reaches a row start that the second found too, both read
    // the same rows from there, and the first takes the second's on.
    const std::uint64_t text = m_size - m_start;
    std::unique_ptr<Split> split;
    std::unique_ptr<Scanner> second;
    std::thread thread;
    if (text >= 4 * g_windowBytes.load() && usableCores() > 1) {
        split = std::make_unique<Split>();
        split->from = m_start + text / 2;
        second = std::make_unique<Scanner>(*this);
        thread = std::thread([&] { second->runSecond(*split, cancel, maxRows); });
    }
    struct Join {
        Split *split;
        std::thread &thread;
        ~Join()
        {
            if (thread.joinable()) {
                split->abandoned.store(true);
                thread.join();
            }
        }
    } join{split.get(), thread};
    Scanner first(*this);
    first.run(progressed, cancel, maxRows, split.get());
    if (first.synced())
        first.joinSecond(*second, progressed, cancel);
    first.finish(progressed);
    m_indexed.store(true, std::memory_order_release);
}

std::uint64_t FileTable::joinedScans()
{
    return Scanner::joinedScans.load();
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> FileTable::pageStarts() const
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> starts;
    for (std::size_t i = 0; i < published(); ++i)
        starts.emplace_back(m_entries[i].offset, m_entries[i].firstRow);
    return starts;
}

bool FileTable::printableColumn(int col, bool pastFirstRow) const
{
    // The 16-bit units' scanner keeps no such record.
    if (!indexed() || damaged() || col < 0 || (m_decoder && m_decoder->wide()))
        return false;
    const auto c = static_cast<std::size_t>(col);
    if (c >= m_beyondAt.size() || m_beyondAt[c] == UINT64_MAX)
        return true;
    return pastFirstRow && m_beyondAt[c] == m_start;
}

std::uint64_t FileTable::rows() const
{
    return m_entries[published() - 1].firstRow;
}

std::vector<std::int64_t> FileTable::colMaxChars() const
{
    std::vector<std::int64_t> widths;
    std::uint64_t local = 0;
    const Page *page = pageOf(0, &local);
    if (!page)
        return widths;
    for (std::uint64_t r = 0; r < page->parsedRows(); ++r) {
        const std::uint32_t first = page->rowFirstCell[r];
        const std::uint32_t end = page->rowFirstCell[r + 1];
        if (widths.size() < end - first)
            widths.resize(end - first, 0);
        for (std::uint32_t i = first; i < end; ++i) {
            const QByteArrayView text = page->cell(r, static_cast<int>(i - first));
            std::int64_t chars = text.size();
            if (textcodec::isValidUtf8(text))
                for (const char c : text)
                    chars -= (static_cast<unsigned char>(c) & 0xC0) == 0x80;
            widths[i - first] = std::max(widths[i - first], chars);
        }
    }
    return widths;
}

std::shared_ptr<const FileTable::Page> FileTable::loadPage(std::size_t index) const
{
    const Entry from = m_entries[index];
    const Entry to = m_entries[index + 1];
    const std::uint64_t length = to.offset - from.offset;
    std::shared_ptr<Page> page;
    // Offsets within a page are 31 bits: a single record of 2 GiB or more
    // cannot be shown (and a save then fails rather than drop it).
    if (length >= Page::kDecoded)
        return page;
    try {
        page = std::make_shared<Page>();
        page->firstRow = from.firstRow;
        page->rows = to.firstRow - from.firstRow;
        std::vector<char> &bytes = page->text;
        bytes.resize(static_cast<std::size_t>(length));
        std::size_t got = readAt(m_fd, bytes.data(), static_cast<std::size_t>(length), from.offset);
        // Asked after the read: a write that the read saw has changed the
        // time already. Once the file was written, a page is taken only when
        // it holds the very bytes it held when first read, so rows of the
        // other file never join those of this one.
        std::atomic<std::uint64_t> &seen = m_prints[index];
        if (changedSinceOpened()) {
            m_damaged.store(true);
            if (seen.load(std::memory_order_relaxed) != fingerprint(bytes.data(), got))
                got = 0;
        } else if (seen.load(std::memory_order_relaxed) == 0) {
            seen.store(fingerprint(bytes.data(), got), std::memory_order_relaxed);
        }
        if (got < length) {
            m_damaged.store(true);
            bytes.resize(got);
        }
        if (m_decoder) {
            m_decoder->decode(bytes);
            got = bytes.size();
            if (got >= Page::kDecoded)
                return {};
        }
        page->rowFirstCell.reserve(static_cast<std::size_t>(page->rows) + 1);
        page->rowEnd.reserve(static_cast<std::size_t>(page->rows));
        const std::size_t cells = static_cast<std::size_t>(page->rows) * static_cast<std::size_t>(maxFields());
        page->cellStart.reserve(cells);
        page->cellEnd.reserve(cells);
        page->rowFirstCell.push_back(0);
        Scanner scanner(bytes.data(), from.offset, got, m_separator, *page);
        scanner.parsePage();
        if (page->parsedRows() != page->rows)
            m_damaged.store(true);
        // Rows narrower than the widest leave room behind.
        if (page->cellStart.capacity() > page->cellStart.size() + page->cellStart.size() / 4) {
            page->cellStart.shrink_to_fit();
            page->cellEnd.shrink_to_fit();
        }
        page->bytes = page->text.capacity() + 8 * page->cellStart.capacity() + 4 * page->rowFirstCell.capacity()
            + sizeof(Page);
    } catch (const std::bad_alloc &) {
        page.reset();
    }
    m_pagesParsed.fetch_add(1, std::memory_order_relaxed);
    return page;
}

const FileTable::Page *FileTable::pageOf(std::uint64_t row, std::uint64_t *local) const
{
    // The pins stand most recently used first, so that a miss lets go of
    // the page this thread has gone longest without.
    for (int k = 0; k < kPinnedPages; ++k) {
        const PinnedPage &pin = t_pins[k];
        if (pin.owner == m_id && row >= pin.firstRow && row < pin.endRow) {
            if (k > 0)
                std::rotate(t_pins, t_pins + k, t_pins + k + 1);
            *local = row - t_pins[0].firstRow;
            return t_pins[0].page.get();
        }
    }
    const std::size_t n = published();
    if (n < 2 || row >= m_entries[n - 1].firstRow)
        return nullptr;
    const auto it = std::upper_bound(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(n), row,
                                     [](std::uint64_t r, const Entry &e) { return r < e.firstRow; });
    const auto index = static_cast<std::size_t>(it - m_entries.begin() - 1);
    std::shared_ptr<const Page> page;
    {
        std::lock_guard lock(m_cacheLock);
        auto hit = m_cache.find(index);
        if (hit != m_cache.end()) {
            m_lru.splice(m_lru.begin(), m_lru, hit->second.use);
            page = hit->second.page;
        }
    }
    if (!page) {
        if (t_unread.owner == m_id && t_unread.index == index)
            return nullptr;
        page = loadPage(index);
        if (!page) {
            // Short of memory: the cache lets go of what no thread holds,
            // and the page is read once more.
            {
                std::lock_guard lock(m_cacheLock);
                m_cache.clear();
                m_lru.clear();
                m_cachedBytes = 0;
            }
            page = loadPage(index);
            if (!page) {
                m_unreadPages.fetch_add(1, std::memory_order_relaxed);
                t_unread = {m_id, index};
                return nullptr;
            }
        }
        t_unread = {};
        std::lock_guard lock(m_cacheLock);
        auto hit = m_cache.find(index);
        if (hit != m_cache.end()) {
            page = hit->second.page; // another thread was first
        } else {
            m_lru.push_front(index);
            m_cache.emplace(index, Cached{page, m_lru.begin()});
            m_cachedBytes += page->bytes;
            const std::size_t budget = std::min(m_cacheBudget, g_cacheBudget.load(std::memory_order_relaxed));
            while (m_cachedBytes > budget && m_lru.size() > 1) {
                auto old = m_cache.find(m_lru.back());
                m_cachedBytes -= old->second.page->bytes;
                m_cache.erase(old);
                m_lru.pop_back();
            }
        }
    }
    std::rotate(t_pins, t_pins + kPinnedPages - 1, t_pins + kPinnedPages);
    PinnedPage &pin = t_pins[0];
    pin.owner = m_id;
    pin.firstRow = page->firstRow;
    pin.endRow = page->firstRow + page->rows;
    pin.page = page;
    *local = row - page->firstRow;
    return page.get();
}

QByteArrayView FileTable::cell(std::uint64_t row, int col) const
{
    std::uint64_t local = 0;
    const Page *page = pageOf(row, &local);
    return page ? page->cell(local, col) : QByteArrayView();
}

void FileTable::rowViews(std::uint64_t row, int count, QByteArrayView *out) const
{
    std::uint64_t local = 0;
    const Page *page = pageOf(row, &local);
    int have = 0;
    if (page && local < page->parsedRows()) {
        const std::uint32_t first = page->rowFirstCell[local];
        have = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(count, 0)),
                                                        page->rowFirstCell[local + 1] - first));
        for (int c = 0; c < have; ++c) {
            const std::uint32_t i = first + static_cast<std::uint32_t>(c);
            out[c] = QByteArrayView(page->text.data() + page->cellStart[i],
                                    static_cast<qsizetype>(page->cellEnd[i] - page->cellStart[i]));
        }
    }
    for (int c = have; c < count; ++c)
        out[c] = QByteArrayView();
}

bool FileTable::rawRow(std::uint64_t row, QByteArrayView *bytes, int *fields) const
{
    std::uint64_t local = 0;
    const Page *page = pageOf(row, &local);
    if (!page || local >= page->parsedRows() || page->rowDecoded[local])
        return false;
    const std::uint32_t first = page->rowFirstCell[local];
    const std::uint32_t end = page->rowFirstCell[local + 1];
    *fields = static_cast<int>(end - first);
    *bytes = first == end ? QByteArrayView()
                          : QByteArrayView(page->text.data() + page->cellStart[first],
                                           static_cast<qsizetype>(page->cellEnd[end - 1] - page->cellStart[first]));
    return true;
}

bool FileTable::originalRow(std::uint64_t row, QByteArrayView *bytes) const
{
    std::uint64_t local = 0;
    const Page *page = pageOf(row, &local);
    if (!page || local >= page->rowEnd.size())
        return false;
    const std::uint32_t from = local == 0 ? 0 : page->rowEnd[local - 1];
    *bytes = QByteArrayView(page->text.data() + from, static_cast<qsizetype>(page->rowEnd[local] - from));
    return true;
}

bool FileTable::changedSinceOpened() const
{
    struct stat status {};
    if (::fstat(m_fd, &status) != 0)
        return true;
    const Stamp now{static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
                    static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
    return now != m_stamp;
}

bool FileTable::isFile(const QString &path) const
{
    struct stat mine {};
    struct stat named {};
    return ::fstat(m_fd, &mine) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0
        && mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

void FileTable::setCacheBudget(std::size_t bytes)
{
    g_cacheBudget.store(bytes);
}

std::size_t FileTable::cacheBudget()
{
    return g_cacheBudget.load();
}

void FileTable::setPageBytes(std::uint64_t bytes)
{
    g_pageBytes.store(bytes == 0 ? kDefaultPageBytes : bytes);
}

void FileTable::setWindowBytes(std::size_t bytes)
{
    g_windowBytes.store(bytes == 0 ? kWindow : bytes);
}

std::size_t FileTable::windowBytes()
{
    return g_windowBytes.load();
}

namespace filestore {

Choice choice()
{
    const int forced = g_forced.load();
    if (forced >= 0)
        return static_cast<Choice>(forced);
    const QByteArray env = qgetenv("VARNELO_STORE");
    if (env == "file")
        return Choice::File;
    if (env == "memory")
        return Choice::Memory;
    return Choice::Auto;
}

void force(Choice choice)
{
    g_forced.store(choice == Choice::Auto ? -1 : static_cast<int>(choice));
}

} // namespace filestore
