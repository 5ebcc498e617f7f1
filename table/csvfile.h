#pragma once

#include "base/result.h"
#include "table/parsedtable.h"

#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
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
// The same for a text read in windows: window(offset) views the text from
// offset on, at least one byte unless the text ends there, and from offset 0
// its first 64 KiB + 1 bytes (or all of a shorter text).
char sniffSeparator(const std::function<QByteArrayView(std::uint64_t offset)> &window);

enum class LineEnd { CrLf, Lf, Cr };
QByteArrayView lineEndBytes(LineEnd lineEnd);
// "CR LF", "LF" or "CR".
QString lineEndName(LineEnd lineEnd);
// The most common line end of the table's lines; CR LF when it has none.
LineEnd commonLineEnd(const ParsedTable &table);
// The same for counts of CR LF, LF and CR line ends.
LineEnd commonLineEnd(const std::uint64_t *lineEnds);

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

// What the writer does with each row, told as it decides it, in row order.
// Bytes are those before the encoding (the table's own); lines include their
// line end.
class CsvRowReport
{
public:
    virtual ~CsvRowReport() = default;
    // Rows r..r+count-1 go out as the loaded file's rows physical.. on,
    // exactly as read.
    virtual void asRead(int r, std::uint64_t physical, int count) = 0;
    // Row r goes out as line, written anew (or as read with another line end).
    virtual void formatted(int r, QByteArrayView line) = 0;
    // Row r, reported last, gets an LF after the lone CR that ends it.
    virtual void lfAdded(int r) = 0;
};
// Makes every decision gridtocsv(grid, format, ...) makes, row by row, and
// tells report of them; nothing is written. Stops early once *cancel is set;
// *rowsDone follows how many rows are done.
void reportCsvRows(const StringGrid &grid, const CsvFormat &format, CsvRowReport &report,
                   const std::atomic<bool> *cancel = nullptr, std::atomic<std::int64_t> *rowsDone = nullptr);
// The same into memory (small tables and tests).
QByteArray gridtocsv(const StringGrid &grid, char separator);
QByteArray gridtocsv(const StringGrid &grid, const CsvFormat &format);
// Rows moved by a sort that stand in place go out in one sweep of many at a
// time. Tests turn the sweep off to compare with the row-by-row way.
void setRowSweep(bool on);

// gridtocsv for a table that comes in pieces of whole rows, one grid each
// (a file streamed through CsvStream): each piece is written as gridtocsv
// writes those rows within the whole table, when every piece is the file's
// next rows untouched and holds the whole table's maxFields and lineEnds. The
// first piece written brings the BOM. write() returns false as gridtocsv
// does; finish() after the last piece.
class CsvPieceWriter
{
public:
    CsvPieceWriter(const CsvFormat &format, QIODevice &out, bool substitute);
    ~CsvPieceWriter();
    CsvPieceWriter(const CsvPieceWriter &) = delete;
    CsvPieceWriter &operator=(const CsvPieceWriter &) = delete;
    bool write(const StringGrid &piece);
    // An untouched table in file order whose file has the format's separator
    // and encoding goes out row after row as read, line ends and all, which
    // is its text: this writes the next stretch of that text (whole
    // characters) without parsing it.
    bool writeAsRead(QByteArrayView text);
    bool finish();
    // After a refused write: the encoding lacked a character.
    bool unrepresentable() const;

private:
    struct Encoder;
    // Whether the encoder can write, the BOM written before the first piece.
    bool begin();
    CsvFormat m_format;
    QIODevice &m_out;
    std::unique_ptr<Encoder> m_encoder;
    bool m_started = false;
};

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
