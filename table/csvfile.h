#pragma once

#include "base/result.h"
#include "table/parsedtable.h"

#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class FileTable;
class QFile;
class QIODevice;
class StringGrid;
#include "base/textencoding.h"
#include "table/csvdialect.h"

// A tab when the text is tab-shaped: its first lines (up to 100 of them, in its
// first 64 KiB; empty lines aside) have the same number, at least one, of tabs
// outside quoted fields, while none of ',', ';' and '|' comes the same number
// of times, at least once, in every one of them (each counted as a file
// separated by it reads its quotes). Otherwise whichever of ',' and ';' comes
// first outside quoted fields; when there is neither, whichever of tab and '|'
// comes first; ';' when there is none.
char sniffSeparator(QByteArrayView text);

enum class LineEnd { CrLf, Lf, Cr };
QByteArrayView lineEndBytes(LineEnd lineEnd);
// "CR LF", "LF" or "CR".
QString lineEndName(LineEnd lineEnd);
// The most common line end of the table's lines; CR LF when it has none.
LineEnd commonLineEnd(const ParsedTable &table);

// How a table is written: separator, encoding and line end of new lines.
struct CsvFormat {
    char separator = ',';
    TextEncoding encoding;
    LineEnd lineEnd = LineEnd::CrLf;
};
// The format the grid's loaded file came in, with the given separator (UTF-8
// and CR LF for a table that came from no file).
CsvFormat keptFormat(const StringGrid &grid, char separator);

class LiveRows;

// How far readCsvFile has come, for a progress display on another thread.
struct ReadProgress {
    std::atomic<std::int64_t> fileSize{0};
    std::atomic<std::int64_t> read{0};      // bytes of the file
    std::atomic<std::int64_t> textSize{0};  // known once the file is read
    std::atomic<std::int64_t> parsed{0};    // bytes of the text
    // 0..100: reading the file is the first half, parsing its text the second.
    int percent() const;
};

// A file read and parsed, ready to be put into the grid. Safe to produce on a
// worker thread; nothing is touched until it is applied.
struct LoadedFile {
    char separator = ',';
    TextEncoding encoding;
    LineEnd lineEnd = LineEnd::CrLf;
    std::unique_ptr<ParsedTable> table; // rowCount 0 for an empty file
    // Instead of table: the file read where it lies (see FileTable), for a
    // file the memory budget cannot hold or when that store is asked for.
    std::shared_ptr<FileTable> file;
    std::uint64_t bytes = 0;
    LoadedFile();
    LoadedFile(LoadedFile &&) noexcept;
    LoadedFile &operator=(LoadedFile &&) noexcept;
    ~LoadedFile();
};

// Reads and parses the file at path; progress, when given, follows it. The
// separator is the rule's (csvdialect::separatorFor: the automatic rule looks
// at the file's name, then at its text).
// Detects the encoding (BOM, UTF-16 by its NUL bytes, else
// UTF-8) unless `encoding` names one; text in another encoding than UTF-8 is
// transcoded to UTF-8 for the table. Fails with "Cannot open file \"<path>\".
// <reason>" when the file cannot be read, does not fit in memory or has more
// lines than the grid can hold.
//
// Stops soon after *cancel (when given) becomes true, with an error.
//
// live, when given, receives the file's first rows as they are parsed.
Result<LoadedFile> readCsvFile(const QString &path, SeparatorRule rule,
                               ReadProgress *progress = nullptr, const TextEncoding *encoding = nullptr,
                               const std::atomic<bool> *cancel = nullptr, LiveRows *live = nullptr);

// The same for a file that is already open (standard input); path is what
// messages call it. A pipe or a device is read to its end before the encoding
// is detected.
Result<LoadedFile> readCsvFile(QFile &file, const QString &path, SeparatorRule rule,
                               ReadProgress *progress = nullptr, const TextEncoding *encoding = nullptr,
                               const std::atomic<bool> *cancel = nullptr, LiveRows *live = nullptr);

// The first lines of a file (at most about headBytes of it), read the way
// readCsvFile reads the whole file, to show while the rest is read. The last
// line read is left out, as it may go on beyond headBytes; when there is just
// one, its last field is left out instead. An empty result (no table) when the
// file fits in headBytes, nothing in them can be shown for sure or the file
// cannot be read; readCsvFile then tells the whole story.
LoadedFile readCsvHead(const QString &path, SeparatorRule rule, qint64 headBytes);

// Puts a parsed file into the grid: every stored cell is erased, RowCount
// becomes the number of lines and ColCount the widest line, and columns widen
// to 5 x (characters + 1) + 5 pixels for long fields (column 0 keeps its width
// as the floor). A table without lines leaves the grid exactly as it was.
// Returns false in that case.
bool csvtogrid(StringGrid &grid, std::unique_ptr<ParsedTable> table);
// The same for text in memory.
bool csvtogrid(StringGrid &grid, QByteArrayView text, char separator);
// The same for a file read where it lies.
bool csvtogrid(StringGrid &grid, std::shared_ptr<FileTable> file);
// Open's table for whichever store the file came in.
void loadTable(StringGrid &grid, LoadedFile &loaded);
// Open's table: csvtogrid's, or for a file without lines New's empty table
// that still knows the file it came from, so that saving it untouched gives
// the file's bytes back (nothing, or its BOM).
void loadTable(StringGrid &grid, std::unique_ptr<ParsedTable> table);

// Writes the visible table as CSV. A row the user left as it was read is
// copied exactly (quoting, fields, line end) while separator, encoding and
// column count are those of its file; a line end other than the file's own
// replaces its line end, and unless a quote in it was left open at the end of
// the file (read as data then, it would close on a later quote once copied
// in front of other rows). Other rows are one line each: cells joined by the
// separator, a cell holding the separator, '"', CR or LF (or a space, with
// ';') wrapped in quotes with inner quotes doubled. A last line that had no
// line end in the file gets none while it stays last.
//
// Returns false when the device refuses a write, or when the encoding cannot
// hold a character and substitution is not allowed (*unrepresentable is set
// then); with substitution such a character is written as '?'.
bool gridtocsv(const StringGrid &grid, const CsvFormat &format, QIODevice &out, bool substitute = false,
               bool *unrepresentable = nullptr);
bool gridtocsv(const StringGrid &grid, char separator, QIODevice &out);
// The same into memory (small tables and tests).
QByteArray gridtocsv(const StringGrid &grid, char separator);
QByteArray gridtocsv(const StringGrid &grid, const CsvFormat &format);

// Writes the table to path through a temporary file renamed over the target,
// so a failure leaves the previous file intact; fails with
// "Cannot create file \"<path>\". <reason>". Nothing is written when the
// encoding lacks a character of the table and substitute is false; the
// failure's fault is then Fault::CannotEncode.
Result<void> saveCsvFile(const StringGrid &grid, const QString &path, const CsvFormat &format,
                         bool substitute = false);
// In the loaded file's own encoding and line end.
Result<void> saveCsvFile(const StringGrid &grid, const QString &path, char separator);

// New: the table emptied and back to 6 x 24 without a header row.
void resetTable(StringGrid &grid);
