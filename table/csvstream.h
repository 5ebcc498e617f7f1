#pragma once

#include "base/result.h"
#include "base/textencoding.h"
#include "table/csvdialect.h"
#include "table/csvparser.h"
#include "table/hugearray.h"
#include "table/parsedtable.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFile;
class QIODevice;
class StringGrid;
struct CsvFormat;
enum class LineEnd;

// What a CSV output takes from its input unless it is named here.
struct CsvOutputChoice {
    std::optional<char> separator;
    std::optional<TextEncoding> encoding;
    std::optional<LineEnd> lineEnd;
};

// A CSV file read in pieces of whole rows, so that a file of any size passes
// through bounded memory: about pieceBytes of text and its index at a time,
// more only while one row is longer than that (or a quote stays open to the
// end of the file, which makes the rest of it one piece). The encoding and
// the separator are found as readCsvFile finds them, and the pieces, one
// after the other, hold exactly the rows of readCsvFile's table.
//
// Standard input (or another pipe) and text in UTF-16 or a legacy encoding
// are first copied, as the text that is parsed, into an unnamed temporary
// file, which every pass then reads. A pipe is taken in up to the memory
// budget, the most readCsvFile takes from one, so that a source without end
// stops.
class CsvStream
{
public:
    static constexpr std::size_t kPieceBytes = std::size_t(16) << 20;

    // The whole table, from one pass over the text.
    struct Shape {
        std::uint64_t rows = 0;
        int maxFields = 0;
        std::uint64_t lineEnds[3] = {}; // CR LF, LF, CR
        ByteMix mix = ByteMix::Utf8;
        std::vector<std::int64_t> colMaxChars;
    };

    // Fails with readCsvFile's "Cannot open file ..." messages.
    static Result<std::unique_ptr<CsvStream>> open(const QString &path, SeparatorRule rule,
                                                   const TextEncoding *encoding, std::size_t pieceBytes = kPieceBytes);
    // The same for a file that is already open (standard input); path is what
    // messages call it.
    static Result<std::unique_ptr<CsvStream>> open(QFile &file, const QString &path, SeparatorRule rule,
                                                   const TextEncoding *encoding, std::size_t pieceBytes = kPieceBytes);
    ~CsvStream();
    CsvStream(const CsvStream &) = delete;
    CsvStream &operator=(const CsvStream &) = delete;

    char separator() const { return m_separator; }
    // With its byte mix once measure() has run (ByteMix::Utf8 before).
    const TextEncoding &encoding() const { return m_encoding; }

    // Reads the whole text once for its shape and starts over. From then on
    // every piece carries the whole table's maxFields and lineEnds (before,
    // the lineEnds of the first piece) and encoding().
    Result<Shape> measure();

    // The next rows, null after the last; every piece but the last ends with
    // its line end. A piece given back by recycle() lends its memory to the
    // next one.
    Result<std::unique_ptr<ParsedTable>> next();
    void recycle(std::unique_ptr<ParsedTable> piece);
    // The next piece is the first again.
    void rewind();

    // Puts every piece from the first on into grid in turn and calls visit
    // with it, until visit returns false. Fails when the text cannot be read.
    Result<void> forEachPiece(StringGrid &grid, const std::function<bool(const StringGrid &)> &visit);

    // The format of a CSV output of the table: the choice, and where it names
    // nothing the input's separator, encoding and most common line end (read
    // ahead as far as needed; when the choice names nothing else than the
    // input's separator, every row goes out as read and no line end is
    // written anew: CR LF then stands for it). *empty tells whether the text
    // has no line.
    Result<CsvFormat> outputFormat(const CsvOutputChoice &choice, bool *empty);
    // Writes the table in that format as gridtocsv writes readCsvFile's
    // table: false when the output refuses a write or the encoding lacks a
    // character without substitution (*unrepresentable is set then).
    Result<bool> writeCsv(const CsvFormat &format, QIODevice &out, bool substitute, bool *unrepresentable = nullptr);

private:
    class MixTally;
    CsvStream() = default;
    Result<void> start(QFile &file, const QString &path, SeparatorRule rule, const TextEncoding *encoding);
    std::uint64_t textSize() const;
    Result<std::size_t> readText(char *to, std::uint64_t offset, std::size_t length) const;
    Result<std::unique_ptr<ParsedTable>> parsePiece();
    Result<std::uint64_t> closingQuoteFrom(std::uint64_t offset) const;
    Result<ByteMix> scanMix();
    // Where readCsvFile splits the text for its byte mix: half way, moved
    // back off the bytes that continue a character.
    Result<std::uint64_t> mixMiddle(std::uint64_t size);
    void stamp(ParsedTable &piece);

    QString m_path;
    int m_fd = -1;           // what the text is read from
    int m_ownFd = -1;        // a temporary file of the stream's own
    std::uint64_t m_base = 0; // where the text starts in m_fd (after a BOM)
    char m_separator = ',';
    TextEncoding m_encoding;
    std::size_t m_pieceBytes = kPieceBytes;
    std::uint64_t m_next = 0; // text offset of the next piece
    std::uint64_t m_want = 0; // at least this much text for the next piece
    bool m_measured = false;
    bool m_stampKnown = false;
    int m_maxFields = 0;
    std::uint64_t m_lineEnds[3] = {};
    HugeArray<char> m_spare;
    ParseRecycle m_recycle;
    std::unique_ptr<ParsedTable> m_first; // read ahead by outputFormat()
    MixTally *m_mixTally = nullptr; // while measure() runs
    bool m_cutShort = false;        // the last piece dropped rows behind it
    bool m_asRead = false;          // outputFormat() found every row going out as read
};
