#pragma once

#include "table/hugearray.h"
#include "table/parsedtable.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

class LiveRows;
struct ParsedTable;

// Splits CSV text into rows and fields.
//
// Lines end at CR, LF or CR LF outside quotes; a line's last piece is dropped
// when it is empty (so "a,b," has two fields and an empty line none). A field
// that begins with '"' runs to the matching closing quote, "" inside it is one
// '"', and separators and line breaks inside it are data; bytes after the
// closing quote up to the next separator stay data. A '"' inside an unquoted
// field is data, and a quoted field still open at the end of the text is read
// as unquoted from its opening quote on. Every byte, NUL included, is data.
//
// Takes ownership of the bytes; quoted fields are decoded in place. Large texts
// are parsed on two threads. bytesDone, when given, advances as the text is
// consumed (for a progress display). Parsing begins at start (after a BOM);
// the bytes before it belong to no row.
//
// Stops with TooManyRows as soon as the text is known to hold more than
// maxRows rows, and with std::bad_alloc when the memory budget refuses the
// table's indexes; nothing of the table is left then.
//
// Stops with ParseCancelled soon after *cancel (when given) becomes true.
//
// scan says how the bytes that matter are found; every choice gives the same
// table. Auto is the fastest this CPU runs (64 bytes at a time where it can);
// the others exist to compare them.
//
// live, when given, receives the first rows as they are finished (see
// LiveRows); on failure it keeps the memory they live in.
//
// recycle, when given, lends the index arrays of an earlier table (their
// pages are touched already) and receives where the first field starts whose
// opening quote the text never closes (UINT64_MAX for none): read to the end
// of the text, such a field is data from its quote on.
struct TooManyRows {};
struct ParseCancelled {};
enum class CsvScan { Auto, Portable, Avx2, Bytewise };
struct ParseRecycle {
    std::vector<ParsedTable::Segment> spare;
    std::uint64_t openQuote = UINT64_MAX;
};
std::unique_ptr<ParsedTable> parseCsv(HugeArray<char> bytes, char separator,
                                      std::atomic<std::int64_t> *bytesDone = nullptr,
                                      std::uint64_t maxRows = INT_MAX, std::uint64_t start = 0,
                                      const std::atomic<bool> *cancel = nullptr, CsvScan scan = CsvScan::Auto,
                                      LiveRows *live = nullptr, ParseRecycle *recycle = nullptr);
