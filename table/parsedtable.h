#pragma once

#include "base/textencoding.h"
#include "table/hugearray.h"

#include <QByteArray>
#include <QByteArrayView>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

// A CSV file held as its own byte block plus about two bytes per cell.
//
// Each row records where its first field starts; each cell records the length
// of its raw span in the block (16 bits; longer spans in a side table). Fields
// of a row follow each other with exactly one separator byte between them, so a
// cell's position is the sum of the spans before it. A quoted field is decoded
// in place: its text moves to the start of its span, and the tail of the span
// records how many bytes that freed.
struct ParsedTable {
    static constexpr std::uint16_t kDecoded = 0x8000;  // span holds decoded quoted text
    static constexpr std::uint16_t kLongSpan = 0x7FFF; // length lives in longSpans
    static constexpr std::uint16_t kLengthMask = 0x7FFF;

    // Offsets are 32-bit relative to the segment, so a segment never spans
    // more than 4 GiB of bytes or 4 Gi cells; the parser starts a new one first.
    struct Segment {
        std::uint64_t firstRow = 0;
        std::uint64_t baseOffset = 0;
        HugeArray<std::uint32_t> rowOffset;    // first field of each row, from baseOffset
        HugeArray<std::uint32_t> rowFirstCell; // rows + 1 entries: cells of row r are [r, r+1)
        // Every row holds exactly one cell, so row r's is cell r and
        // rowFirstCell is empty: the parse builds it only from the first row
        // that holds another count (or for a live view, see
        // dropOneCellRowIndex).
        bool oneCellRows = false;
        std::uint32_t firstCell(std::uint64_t r) const
        {
            return oneCellRows ? static_cast<std::uint32_t>(r) : rowFirstCell[r];
        }
        HugeArray<std::uint16_t> cellSpan;
        std::unordered_map<std::uint32_t, std::uint64_t> longSpans; // cell index -> span
        // Rows whose bytes re-encoding would not give back, as read (row -> bytes).
        std::unordered_map<std::uint32_t, QByteArray> rowCopies;
        std::uint64_t rows() const { return rowOffset.size(); }
    };

    HugeArray<char> buffer;
    char separator = ',';
    TextEncoding encoding; // of the file; other encodings than UTF-8 are transcoded into buffer
    std::vector<Segment> segments;
    std::uint64_t rowCount = 0;
    int maxFields = 0;
    // Longest field of each column in characters (for the column-width rule),
    // counted up to kWidestChars, which four bytes hold: a row of a million
    // short fields has as many columns.
    std::vector<std::int32_t> colMaxChars;
    // A field this long already asks for the grid's widest column (INT_MAX
    // pixels at 5 per character), so counting stops there.
    static constexpr std::int64_t kWidestChars = (std::int64_t(INT_MAX) - 10) / 5 + 1;
    // How many lines ended in CR LF, LF and CR.
    std::uint64_t lineEnds[3] = {};

    // A table of one column needs no index of each row's first cell: it is
    // given up for the segments where every row holds one cell. Call it
    // once the parse is over and nothing reads the index directly (a live
    // view of the rows being read does).
    void dropOneCellRowIndex();
    // Moves index arrays that stayed small (a table of a few rows) out of
    // their huge pages. The same holds as for dropOneCellRowIndex.
    void shrinkSmallIndex();

    QByteArrayView cell(std::uint64_t row, int col) const;
    // The text of a field whose span of `span` bytes starts at start, as its
    // cell entry describes it.
    static QByteArrayView spanText(const char *start, std::uint16_t entry, std::uint64_t span)
    {
        std::uint64_t length = span;
        if (entry & kDecoded) {
            // Freed byte count at the end of the span: one byte below 0x80,
            // else 0xFF preceded by a 32-bit count.
            const auto last = static_cast<unsigned char>(start[span - 1]);
            std::uint64_t freed = last;
            if (last == 0xFF) {
                std::uint32_t wide;
                std::memcpy(&wide, start + span - 5, sizeof wide);
                freed = wide;
            }
            length = span - freed;
        }
        return QByteArrayView(start, static_cast<qsizetype>(length));
    }
    // Views of field col of rows from..to-1 (missing ones empty), read in
    // file order: what a scan of one column wants.
    void columnViews(int col, std::uint64_t from, std::uint64_t to, QByteArrayView *out) const;
    // Views of fields 0..count-1 (missing ones empty) in one pass.
    void rowViews(std::uint64_t row, int count, QByteArrayView *out) const;
    // The same for rows from..from+count-1, cols views a row, row after row:
    // a scan of many neighbouring rows, which finds each segment once.
    void rowsViews(std::uint64_t from, std::uint64_t count, int cols, QByteArrayView *out) const;
    // Where a walk along a row stands: the field it reached, its entry and
    // its first byte. A row of a million fields is read a stretch at a time
    // from where the last stretch ended, never from its start again.
    struct RowCursor {
        std::uint64_t row = UINT64_MAX;
        int col = 0;
        std::uint32_t cell = 0;
        std::uint64_t pos = 0;
    };
    // Views of fields from..from+count-1 (missing ones empty).
    void rowViews(std::uint64_t row, int from, int count, QByteArrayView *out, RowCursor &cursor) const;

    // The row's fields exactly as they stand in the file (fields joined by the
    // separator), when none of them needed decoding; false otherwise.
    bool rawRow(std::uint64_t row, QByteArrayView *bytes, int *fields) const;

    // The row exactly as it stood in the file: its quoting, its fields and its
    // line end (none for a last line that had none). originalRowSize is the
    // room copyOriginalRow needs; it returns the end of what it wrote.
    std::uint64_t originalRowSize(std::uint64_t row) const;
    // The common case in one lookup: the row's file bytes stand unchanged in
    // the block (no field was decoded); false otherwise.
    bool originalRowInPlace(std::uint64_t row, QByteArrayView *bytes) const;
    char *copyOriginalRow(std::uint64_t row, char *out) const;
    // What copyOriginalRun and recreateAlone may write past the end of what
    // they give (for copies in whole chunks).
    static constexpr std::size_t kCopySlack = 64;
    // Rows from `row` on (at most count, within one segment) as they stood in
    // the file, back to back into out, which has room for originalRunSize of
    // them and kCopySlack more: each takes exactly its bytes in the block.
    // Stops before a row kept as a copy, before one whose unquoted field
    // starts with '"' (a quote left open, the caller's to judge) and, after
    // the first row, before two rows that stand in place (the caller's to take
    // as a run). Returns how many rows it wrote; *end is the end of what it
    // wrote.
    std::uint64_t originalRunSize(std::uint64_t row, std::uint64_t count) const;
    std::uint64_t copyOriginalRun(std::uint64_t row, std::uint64_t count, char *out, char **end) const;
    // How many rows from `row` on (at most count, within one segment) stand
    // unchanged and back to back in the block, each as originalRowInPlace
    // gives it; *bytes spans them. A row with a '"' at the start of a field
    // ends the run before it unless keepQuoted(its row, its bytes) agrees.
    std::uint64_t inPlaceRun(std::uint64_t row, std::uint64_t count, QByteArrayView *bytes,
                             const std::function<bool(std::uint64_t, QByteArrayView)> &keepQuoted) const;

    // originalRowInPlace for many rows at once (a save after a sort): out[i]
    // views row rows[i], or has no data when that row does not stand in place.
    void inPlaceRows(const std::uint64_t *rows, std::size_t count, QByteArrayView *out) const;
    // A row that does not stand in place (a save after a sort), as
    // copyOriginalRow writes it, when it is re-created from its fields, reads
    // the same on its own (no unquoted field opens with '"') and fits before
    // limit; null otherwise, and out may hold part of the work. It writes up
    // to kCopySlack bytes past its end where they fit before limit.
    char *recreateAlone(std::uint64_t row, char *out, const char *limit) const;

    // Whether the row stands unchanged in the block, as originalRowInPlace
    // finds it. Worked out for every row on first use (one pass over the cell
    // entries), then one bit a row; safe to call from several threads.
    bool standsInPlace(std::uint64_t row) const;
    // How many rows stand in place, as standsInPlace finds them.
    std::uint64_t rowsInPlace() const;

    // Hints for a reader about to visit rows out of file order (a scan after
    // a sort): first the row's index entries, a little later its cell
    // entries and bytes. Rows out of range are ignored.
    void prefetchIndex(std::uint64_t row) const;
    void prefetchCells(std::uint64_t row) const;

private:
    const std::vector<std::uint64_t> &inPlaceBits() const;
    const Segment &segmentOf(std::uint64_t row) const;
    std::uint64_t rowEnd(const Segment &seg, std::uint64_t localRow) const;
    // The row as it stood in the file, into out; its end. Null when
    // refuseOpen and an unquoted field of it starts with '"'.
    // chunked: in whole chunks, kCopySlack past the row's end in out and in
    // the block (which the caller has checked).
    char *recreateRow(const Segment &seg, std::uint64_t localRow, char *out, bool refuseOpen,
                      bool chunked = false) const;
    QByteArrayView take(const Segment &seg, std::uint32_t cell, std::uint64_t &pos) const;
    // Rows r0..r0+count-1, copied from start to out as they stand: each
    // decoded field written over its span as it was read. False where an
    // unquoted field starts with '"' (out then holds part of the work).
    // Unless chunked, out already holds the bytes [start, stop) and only the
    // decoded fields are written; chunked, everything is, as in recreateRow.
    bool requoteRows(const Segment &seg, std::uint64_t r0, std::uint64_t count, const char *start, const char *stop,
                     char *out, bool chunked) const;

    mutable std::once_flag m_inPlaceOnce;
    mutable std::vector<std::uint64_t> m_inPlaceBits;
    // Every row stands in place (the bits need not be read).
    mutable bool m_allInPlace = false;
};
