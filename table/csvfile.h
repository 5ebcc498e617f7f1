#pragma once

#include "base/result.h"
#include "table/parsedtable.h"

#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class QIODevice;
class StringGrid;

enum class SeparatorRule { Sniff, Comma, Semicolon };

// Whichever of ',' and ';' comes first outside quoted fields; ';' when there
// is neither.
char sniffSeparator(QByteArrayView text);

// A file read and parsed, ready to be put into the grid. Safe to produce on a
// worker thread; nothing is touched until it is applied.
struct LoadedFile {
    char separator = ',';
    std::unique_ptr<ParsedTable> table; // rowCount 0 for an empty file
    std::uint64_t bytes = 0;
    LoadedFile();
    LoadedFile(LoadedFile &&) noexcept;
    LoadedFile &operator=(LoadedFile &&) noexcept;
    ~LoadedFile();
};

// Reads and parses the file at path; bytesDone, when given, advances as the
// text is parsed. Fails with "Cannot open file \"<path>\". <reason>" when
// the file cannot be read, does not fit in memory or has more lines than the
// grid can hold.
Result<LoadedFile> readCsvFile(const QString &path, SeparatorRule rule,
                               std::atomic<std::int64_t> *bytesDone = nullptr);

// Puts a parsed file into the grid: every stored cell is erased, RowCount
// becomes the number of lines and ColCount the widest line, and columns widen
// to 5 x (characters + 1) + 5 pixels for long fields (column 0 keeps its width
// as the floor). A table without lines leaves the grid exactly as it was.
// Returns false in that case.
bool csvtogrid(StringGrid &grid, std::unique_ptr<ParsedTable> table);
// The same for text in memory.
bool csvtogrid(StringGrid &grid, QByteArrayView text, char separator);

// Writes the visible table as CSV: every row one line ended by CR LF, cells
// joined by the separator; a cell holding the separator, '"', CR or LF (or a
// space, with ';') is wrapped in quotes with inner quotes doubled. Returns
// false when the device refuses a write.
bool gridtocsv(const StringGrid &grid, char separator, QIODevice &out);
// The same into memory (small tables and tests).
QByteArray gridtocsv(const StringGrid &grid, char separator);

// Writes the table to path through a temporary file renamed over the target,
// so a failure leaves the previous file intact; fails with
// "Cannot create file \"<path>\". <reason>".
Result<void> saveCsvFile(const StringGrid &grid, const QString &path, char separator);

// New: the table emptied and back to 6 x 24 without a header row.
void resetTable(StringGrid &grid);
