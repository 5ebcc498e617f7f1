#pragma once

#include "base/result.h"
#include "base/textencoding.h"

#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class PageDecoder;

// A CSV file read where it lies, for files the in-memory table cannot hold.
//
// The index keeps one entry per page of rows (a few megabytes of the file
// each); a page is read with pread and parsed by the reader's rules when one
// of its cells is asked for, into a bounded cache. Quoted fields are decoded
// into the page's own texts, never in the file. Nothing is mapped, so a file that
// another program truncates gives short reads, never a bus error: the rows
// that are gone read as empty and damaged() says so. A file that another
// program writes in place (its size or modification time no longer those it
// was opened with) is damaged the same way: from then on a page read anew
// shows only when its bytes are those it had when first read, and is empty
// otherwise, so that the table never mixes rows of two files. A file put in
// its place by a rename is another file: this one reads on as it was.
//
// A file in UTF-16 or a legacy encoding is indexed in its own units and each
// page decoded to UTF-8 before it is parsed (PageDecoder): cells, rawRow and
// originalRow are UTF-8 then, as the in-memory table's are, and the writer
// encodes them alike.
//
// Views of cells stay valid while the calling thread reads cells of at most
// kPinnedPages - 1 other pages (each thread keeps its last pages alive, so
// another thread's reads never pull them away). Safe to read from several
// threads; index() runs on one, and rows up to rows() may be read meanwhile.
class FileTable
{
public:
    static constexpr int kPinnedPages = 3;

    FileTable(const FileTable &) = delete;
    FileTable &operator=(const FileTable &) = delete;
    ~FileTable();

    // Whether a file in this encoding, with this separator, can be read this
    // way: UTF-8, UTF-16 and the legacy encodings that PageDecoder reads by
    // pages. Cells are UTF-8 whatever the file's encoding, as in memory.
    static bool canRead(const TextEncoding &encoding, char separator);

    // Opens path for reading; the text starts at start (after a BOM). Fails
    // with "Cannot open file ...", or when canRead says no.
    static Result<std::shared_ptr<FileTable>> open(const QString &path, char separator, const TextEncoding &encoding,
                                                   std::uint64_t start);

    // Finds the rows, the way the parser reads them, from the start to the end
    // of the file, on two cores for a large file; rows are published in order
    // from the first on. progressed hears of the bytes done as it goes (on
    // the calling thread). Throws ParseCancelled soon after *cancel becomes
    // true, TooManyRows past maxRows rows.
    void index(const std::function<void(std::int64_t bytes)> &progressed = {},
               const std::atomic<bool> *cancel = nullptr, std::uint64_t maxRows = UINT64_MAX);

    // Rows found so far (all of them once indexed()); may be read while
    // index() runs.
    std::uint64_t rows() const;
    int maxFields() const { return m_maxFields.load(std::memory_order_relaxed); }
    bool indexed() const { return m_indexed.load(std::memory_order_acquire); }
    std::uint64_t fileSize() const { return m_size; }
    std::uint64_t textStart() const { return m_start; }
    char separator() const { return m_separator; }
    const TextEncoding &encoding() const { return m_encoding; }
    const QString &path() const { return m_path; }
    // How many lines ended in CR LF, LF and CR (once indexed).
    const std::uint64_t *lineEnds() const { return m_lineEnds; }
    // Whether the file's last line has a line end (once indexed).
    bool lastLineEnded() const { return m_lastLineEnded; }
    // Longest field of each column in characters, over the first page.
    std::vector<std::int64_t> colMaxChars() const;
    // Whether path names the very file this table reads (the same one, not
    // a copy): a save that wrote it in place leaves the index behind.
    bool isFile(const QString &path) const;
    // A read came back short or failed, or the file was written since it
    // was opened: rows read from now on may be empty.
    bool damaged() const { return m_damaged.load(std::memory_order_relaxed); }
    // Whether every cell of column col holds printable ASCII only (bytes
    // 0x20..0x7E once decoded: no line break inside quotes, no tab), as the
    // index found; pastFirstRow leaves the file's first row out. False until
    // indexed() and once damaged().
    bool printableColumn(int col, bool pastFirstRow) const;

    QByteArrayView cell(std::uint64_t row, int col) const;
    // Views of fields 0..count-1 (missing ones empty).
    void rowViews(std::uint64_t row, int count, QByteArrayView *out) const;
    // The row's fields as they stand in the file, when none needed decoding.
    bool rawRow(std::uint64_t row, QByteArrayView *bytes, int *fields) const;
    // The row exactly as it stands in the file: quoting, fields, line end.
    bool originalRow(std::uint64_t row, QByteArrayView *bytes) const;

    // Bytes of parsed pages the cache keeps at most (beside the pages that
    // threads hold); tests lower it.
    static void setCacheBudget(std::size_t bytes);
    static std::size_t cacheBudget();
    // Bytes of file a page covers at least; tests lower it to get many pages
    // from a small file. 0 restores the default.
    static void setPageBytes(std::uint64_t bytes);
    // Bytes the indexer reads at a time (tests reach its window's edges with
    // small files); 0 restores the default.
    static void setWindowBytes(std::size_t bytes);

    // Times a page could not be held for want of memory (its rows read as
    // empty then): a writer that sees this grow must not claim success.
    std::uint64_t unreadPages() const { return m_unreadPages.load(std::memory_order_relaxed); }

    // Tests hold the indexer here, on its thread, each time it publishes rows.
    static void setPublishHook(std::function<void(std::uint64_t rows)> hook);
    // Indexes so far that took rows from their second scanner (for tests).
    static std::uint64_t joinedScans();
    // Where each page starts and its first row, the end last (for tests).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pageStarts() const;

    // Pages parsed since the table was opened (for tests of the cache).
    std::uint64_t pagesParsed() const { return m_pagesParsed.load(std::memory_order_relaxed); }

private:
    struct Entry {
        std::uint64_t offset;
        std::uint64_t firstRow;
    };
    class Scanner;
    struct Split;
    class UnitScanner; // UTF-16's records, by 16-bit units

public:
    struct Page;

private:
    FileTable() = default;
    // The page holding row, parsed, pinned for this thread; null when the row
    // is not (or no longer) there. *local is the row within the page.
    const Page *pageOf(std::uint64_t row, std::uint64_t *local) const;
    std::shared_ptr<const Page> loadPage(std::size_t index) const;
    std::size_t published() const { return m_published.load(std::memory_order_acquire); }
    void publish(std::uint64_t offset, std::uint64_t row);
    void indexUnits(const std::function<void(std::int64_t)> &progressed, const std::atomic<bool> *cancel,
                    std::uint64_t maxRows);
    static std::size_t windowBytes();

    QString m_path;
    int m_fd = -1;
    std::uint64_t m_id = 0;
    std::uint64_t m_size = 0;
    std::uint64_t m_start = 0;
    char m_separator = ',';
    TextEncoding m_encoding;
    // Decodes each page of a file not in UTF-8 as it is parsed.
    std::shared_ptr<const PageDecoder> m_decoder;
    std::uint64_t m_pageBytes = 0;
    // Entry i starts page i; the last published entry ends the last page.
    // Reserved up front so that readers never see it move.
    std::vector<Entry> m_entries;
    std::atomic<std::size_t> m_published{0};
    std::atomic<int> m_maxFields{0};
    std::atomic<bool> m_indexed{false};
    mutable std::atomic<bool> m_damaged{false};
    // The file as it was opened: a page read while it is no longer so is
    // not the file that was indexed.
    struct Stamp {
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool operator==(const Stamp &) const = default;
    };
    Stamp m_stamp;
    bool changedSinceOpened() const;
    // Of each page, a digest of its bytes as first read (0: not read yet).
    std::unique_ptr<std::atomic<std::uint64_t>[]> m_prints;
    std::uint64_t m_lineEnds[3] = {};
    // Per column: where the last record with a cell beyond printable ASCII
    // there starts, or UINT64_MAX (once indexed).
    std::vector<std::uint64_t> m_beyondAt;
    bool m_lastLineEnded = true;
    mutable std::atomic<std::uint64_t> m_pagesParsed{0};
    mutable std::atomic<std::uint64_t> m_unreadPages{0};

    mutable std::mutex m_cacheLock;
    mutable std::list<std::size_t> m_lru; // most recent first
    struct Cached {
        std::shared_ptr<const Page> page;
        std::list<std::size_t>::iterator use;
    };
    mutable std::unordered_map<std::size_t, Cached> m_cache;
    mutable std::size_t m_cachedBytes = 0;
    // The cache's budget for this table: the common one, or less when the
    // memory budget is short.
    std::size_t m_cacheBudget = 0;
};

// Which store holds a file that is opened: chosen by size against the memory
// budget, or forced (the environment's VARNELO_STORE=file or =memory, or the
// command line's option).
namespace filestore {
enum class Choice { Auto, Memory, File };
Choice choice();
void force(Choice choice);
} // namespace filestore
