/*
 * Holds the piecewise CSV reader to the results of the whole-file reader. Each case's bytes go to
 * a temporary file that both routes read: readCsvFile, csvtogrid and the grid's writers on one
 * side, CsvStream opened with several piece sizes on the other. Written bytes, cells, measured
 * shape and HTML pages must then agree, so most expected values are computed by the whole-file
 * route and not spelled out. The last test does the same for sniffSeparator, feeding it narrow
 * windows of a text instead of the full text.
 */
#include "export/htmlexport.h"
#include "table/csvfile.h"
#include "table/csvstream.h"
#include "table/stringgrid.h"
#include "tests/testfiles.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Each UTF-16 unit goes out low byte first, so U+20AC becomes AC 20. Appending byte by byte also
// keeps the zero high bytes of ASCII letters, which a QByteArray made from a plain C string would
// stop at.
QByteArray utf16le(const QString &text, bool bom)
{
    QByteArray bytes = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

struct StreamCase {
    const char *name;
    QByteArray bytes;
    // Without a value the helpers pass a null pointer and the encoding is detected; with one, both
    // readers get that same encoding.
    std::optional<TextEncoding> encoding = std::nullopt;
};

std::vector<StreamCase> streamCases()
{
    // One quoted field that goes on for 40 rounds of 8 bytes, 320 in all, so it is longer than the
    // 64-byte piece several times over. Each round has a bare LF, a doubled quote and a CRLF; the
    // row after it shows whether the closing quote was still found.
    QByteArray manyBreaks = "x,\"";
    for (int i = 0; i < 40; ++i)
        manyBreaks += "ab\n\"\"c\r\n";
    manyBreaks += "\",y\r\nlast,row\r\n";
    // The literals with a BOM are split in two because a hex escape takes every hex digit that
    // follows: written in one, the letter a would become part of \xBF. The inputs cover what a cut
    // can fall into: line ends of two bytes, doubled quotes, characters of several bytes and
    // quotes that stay open to the end of the file.
    return {
        {"plain", "a,b,c\r\n1,2,3\r\n"},
        {"quotedSeparatorsAndQuotes", "\"a,b\",c\n\"x\"\"y\",z\n\"\",\"\"\"\"\n"},
        {"lineBreaksInQuotes", "a,\"line1\nline2\r\nline3\",b\r\nc,d,e\r\n"},
        {"quotedFieldAcrossManyPieces", manyBreaks},
        {"crOnly", "a,b\rc,d\r\"e\rf\",g\r"},
        {"mixedLineEnds", "a\r\nb\nc\rd\r\n\n\r\n"},
        {"lastLineWithoutEnd", "a,b\nc,\"d\ne\""},
        {"bom", "\xEF\xBB\xBF" "a;b\r\n1;2 3\r\n"},
        {"onlyBom", "\xEF\xBB\xBF"},
        {"empty", ""},
        {"emptyLines", "\n\n\n"},
        {"quoteNeverClosed", "a,\"b\nc,d\ne,f\n"},
        {"bytesAfterClosingQuote", "\"a\"b,c\n\"\"\"\"x,d\n\"q\" ,r\n"},
        {"trailingSeparators", "a,b,\n,,\n\"\",\n"},
        {"rowsOfEveryWidth", "a\nb,c,d\n\ne\n,\n"},
        {"windows1252Bytes", "caf\xE9,x\r\nna\xEFve,\"y\xE9\"\r\n"},
        {"utf8AndOtherBytes", "caf\xC3\xA9,caf\xE9\r\n\"\xC3\xA4\",b\r\n"},
        {"tabShaped", "a\tb,c\tc\n1\t2\t3\n\"x\ty\"\tz\tw\n"},
        {"pipes", "a|b\n\"c|d\"|e\n"},
        {"oneColumn", "a\nb\n\"c\nd\"\ne"},
        {"quotedFirstFieldHoldsTheOtherSeparator", "\"a;b\",c;d\n\"e\nf\",g\n"},
        {"unclosedFirstQuoteThenSemicolon", "\"a\nb;c\nd"},
        {"utf16WithBom", utf16le(QStringLiteral("a,b\r\n\u00e4,\"x\ny\"\r\n\u20ac,c"), true)},
        {"utf16WithoutBom", utf16le(QStringLiteral("name;value\r\nx;1\r\n"), false)},
        {"shiftJis", "\x82\xa0,\x82\xa2\r\n\"\x88\x9f\n\x82\xa4\",b\r\n",
         TextEncoding{EncodingKind::Legacy, "Shift_JIS"}},
        {"latin1GivenForUtf8Bom", "\xEF\xBB\xBF" "a,\xE9\r\n", TextEncoding{EncodingKind::Legacy, "ISO-8859-1"}},
    };
}

// The output choices a convert can make.
std::vector<std::pair<const char *, CsvOutputChoice>> outputChoices()
{
    // The members stand in the order separator, encoding, line end, and an empty one keeps what
    // was read from the input. Apart from asRead, each choice sets just one member, so a failure
    // points to a single setting.
    return {
        {"asRead", {}},
        {"semicolons", {';', std::nullopt, std::nullopt}},
        {"commas", {',', std::nullopt, std::nullopt}},
        {"utf16", {std::nullopt, TextEncoding{EncodingKind::Utf16LE, {}}, std::nullopt}},
        {"utf8", {std::nullopt, TextEncoding{EncodingKind::Utf8, {}}, std::nullopt}},
        {"windows1252", {std::nullopt, TextEncoding{EncodingKind::Legacy, "windows-1252"}, std::nullopt}},
        {"lf", {std::nullopt, std::nullopt, LineEnd::Lf}},
    };
}

// The whole-table CSV the editor's reader and writer make of the file.
QByteArray wholeCsv(const QString &path, const StreamCase &c, const CsvOutputChoice &choice, CsvFormat *format,
                    char *inputSeparator = nullptr)
{
    // The error text is evaluated only if the check fails, so asking a successful result for it
    // does not happen here.
    Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Sniff, nullptr, c.encoding ? &*c.encoding : nullptr);
    EXPECT_TRUE(loaded) << loaded.error().toStdString();
    if (!loaded)
        return {};
    *format = CsvFormat{loaded->separator, loaded->encoding, loaded->lineEnd};
    // Taken before the choice is applied, since the caller needs the separator of the input to
    // tell whether the choice changes it.
    if (inputSeparator)
        *inputSeparator = loaded->separator;
    format->separator = choice.separator.value_or(format->separator);
    format->encoding = choice.encoding.value_or(format->encoding);
    format->lineEnd = choice.lineEnd.value_or(format->lineEnd);
    StringGrid grid;
    // A text that gives no grid counts as empty output, which is also what streamedCsv returns
    // when the stream reports that it is empty.
    if (!csvtogrid(grid, std::move(loaded->table)))
        return {};
    return gridtocsv(grid, *format);
}

QByteArray streamedCsv(const QString &path, const StreamCase &c, const CsvOutputChoice &choice,
                       std::size_t pieceBytes, CsvFormat *format)
{
    auto stream = CsvStream::open(path, SeparatorRule::Sniff, c.encoding ? &*c.encoding : nullptr, pieceBytes);
    EXPECT_TRUE(stream) << stream.error().toStdString();
    if (!stream)
        return {};
    bool empty = false;
    const Result<CsvFormat> chosen = (*stream)->outputFormat(choice, &empty);
    EXPECT_TRUE(chosen);
    // Leaves *format as the caller made it, so the caller may compare formats only when there was
    // output.
    if (!chosen || empty)
        return {};
    *format = *chosen;
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    const Result<bool> written = (*stream)->writeCsv(*chosen, out, true);
    // Both the result and the bool inside it have to be true; looking at the result alone would
    // let a write that reports false pass.
    EXPECT_TRUE(written && *written);
    return bytes;
}

// Every row's cells, padded to the widest row, as the grid shows them.
std::vector<std::vector<std::string>> cellsOf(const StringGrid &grid, int cols,
                                              std::vector<std::vector<std::string>> rows = {})
{
    // The views only borrow the grid's bytes. Copying them into strings lets the cells outlive a
    // grid that is filled again with the next piece, and the rows passed in are kept in front, so
    // repeated calls collect a whole file.
    std::vector<QByteArrayView> views;
    for (int r = 0; r < grid.RowCount(); ++r) {
        grid.rowViews(r, cols, views);
        std::vector<std::string> &row = rows.emplace_back();
        for (const QByteArrayView v : views)
            row.emplace_back(v.data(), static_cast<std::size_t>(v.size()));
    }
    return rows;
}

// 1 and 2 are shorter than the three-byte UTF-8 BOM, and 1 is shorter than a CRLF or a doubled
// quote. The last is the stream's own default, which holds each of the small cases in one piece.
const std::size_t kPieceSizes[] = {1, 2, 5, 64, CsvStream::kPieceBytes};

TEST(CsvStream, EveryPieceSizeWritesWhatTheWholeTableWrites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.csv"));
    for (const StreamCase &c : streamCases()) {
        spit(path, c.bytes);
        for (const auto &[choiceName, choice] : outputChoices()) {
            CsvFormat whole;
            char separator = 0;
            const QByteArray expected = wholeCsv(path, c, choice, &whole, &separator);
            // An input with commas and the choice "commas" gives false, as nothing changes;
            // "semicolons" gives true for it. A chosen encoding or line end counts as a change
            // even if the input already has it.
            const bool anew = choice.separator.value_or(separator) != separator || choice.encoding || choice.lineEnd;
            for (const std::size_t pieceBytes : kPieceSizes) {
                CsvFormat streamed;
                const QByteArray got = streamedCsv(path, c, choice, pieceBytes, &streamed);
                SCOPED_TRACE(std::string(c.name) + ", " + choiceName + ", pieces of " + std::to_string(pieceBytes));
                EXPECT_EQ(got.toStdString(), expected.toStdString());
                if (!expected.isEmpty()) {
                    EXPECT_EQ(streamed.separator, whole.separator);
                    // (The byte mix is looked for only where it changes the bytes.)
                    EXPECT_EQ(streamed.encoding.kind, whole.encoding.kind);
                    EXPECT_EQ(streamed.encoding.legacyName, whole.encoding.legacyName);
                    // Rows that all go out as read have no line end written anew.
                    if (anew) {
                        EXPECT_EQ(streamed.lineEnd, whole.lineEnd);
                    }
                }
            }
        }
    }
}

TEST(CsvStream, PiecesHoldTheWholeTablesRowsAndShape)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.csv"));
    for (const StreamCase &c : streamCases()) {
        spit(path, c.bytes);
        const TextEncoding *encoding = c.encoding ? &*c.encoding : nullptr;
        Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Sniff, nullptr, encoding);
        ASSERT_TRUE(loaded);
        const ParsedTable &table = *loaded->table;
        // A table without any field still shows one column, so both sides are raised to at least 1
        // before they are compared.
        const int cols = std::max(table.maxFields, 1);
        std::vector<std::vector<std::string>> expected;
        if (table.rowCount > 0) {
            StringGrid grid;
            // Copied before the table is moved into the grid. From the move on, table must not be
            // used, which is why the line end counts below are read through grid.loadedTable().
            const std::vector<std::int64_t> widths(table.colMaxChars.begin(), table.colMaxChars.end());
            csvtogrid(grid, std::move(loaded->table));
            expected = cellsOf(grid, cols);
            loaded->table.reset();
            for (const std::size_t pieceBytes : kPieceSizes) {
                SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(pieceBytes));
                auto stream = CsvStream::open(path, SeparatorRule::Sniff, encoding, pieceBytes);
                ASSERT_TRUE(stream);
                // Measuring goes first and the pieces are walked on the same stream afterwards, so
                // this also checks that measuring does not use up the rows.
                const Result<CsvStream::Shape> shape = (*stream)->measure();
                ASSERT_TRUE(shape);
                EXPECT_EQ(shape->rows, static_cast<std::uint64_t>(grid.RowCount()));
                EXPECT_EQ(std::max(shape->maxFields, 1), cols);
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(shape->lineEnds[i], grid.loadedTable()->lineEnds[i]) << i;
                EXPECT_EQ(shape->mix, loaded->encoding.mix);
                EXPECT_EQ(shape->colMaxChars, widths);
                std::vector<std::vector<std::string>> got;
                StringGrid piece;
                // Each call moves the rows so far into cellsOf and takes them back with the new
                // piece's rows added. Passing the file's full column count pads the rows of a
                // narrow piece like those of the whole grid.
                ASSERT_TRUE((*stream)->forEachPiece(piece, [&](const StringGrid &g) {
                    got = cellsOf(g, cols, std::move(got));
                    return true;
                }));
                EXPECT_EQ(got, expected);
            }
        }
    }
}

TEST(CsvStream, TheXhtmlPageOfAStreamIsThePageOfTheWholeGrid)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.csv"));
    const QString wholePage = dir.filePath(QStringLiteral("whole.html"));
    const QString streamedPage = dir.filePath(QStringLiteral("streamed.html"));
    HtmlExportOptions options;
    options.CurrentFile = path;
    std::vector<StreamCase> cases = streamCases();
    // The cells of the first line are mostly 0 to 6 characters long, while the 400 characters of
    // column 0 come in the last line. Its widest cell is thus unknown until the input has been
    // read to the end.
    QByteArray wide;
    for (int c = 0; c < 300; ++c)
        wide += QByteArray(c % 7, 'x') + (c == 150 ? "\"a\nb\"," : ",");
    cases.push_back({"columnsOfEveryWidth", wide + "\n" + QByteArray(400, 'y') + "\n"});
    for (const StreamCase &c : cases) {
        spit(path, c.bytes);
        const TextEncoding *encoding = c.encoding ? &*c.encoding : nullptr;
        Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Sniff, nullptr, encoding);
        ASSERT_TRUE(loaded);
        StringGrid grid;
        // With no rows to load, the grid is set to a single empty cell, and the streamed page of
        // such a file has to equal the page of that grid.
        if (!csvtogrid(grid, std::move(loaded->table))) {
            grid.setColCount(1);
            grid.setRowCount(1);
        }
        ASSERT_TRUE(gridtohtml(grid, wholePage, options));
        // The casts give all three values one type, without which the braced list would not
        // compile.
        for (const std::size_t pieceBytes : {std::size_t(1), std::size_t(64), CsvStream::kPieceBytes}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(pieceBytes));
            auto stream = CsvStream::open(path, SeparatorRule::Sniff, encoding, pieceBytes);
            ASSERT_TRUE(stream);
            ASSERT_TRUE(streamtohtml(**stream, streamedPage, options));
            EXPECT_EQ(slurp(streamedPage).toStdString(), slurp(wholePage).toStdString());
        }
    }
}

// Past 8 MB the whole-file reader finds the byte mix of two halves; bytes of
// another encoding in one half and UTF-8 in the other are taken as that encoding.
TEST(CsvStream, ByteMixOfALargeTextIsFoundByHalvesAsTheReaderFindsIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.csv"));
    QByteArray text;
    text += "caf\xE9,a\n";
    // 9 << 20 is 9437184 bytes. The filler is plain ASCII, so the lone E9 at the start and the
    // UTF-8 pair C3 A9 at the end are the only bytes that speak for an encoding, one in each half.
    while (text.size() < (9 << 20))
        text += "plain,row,of,text\n";
    text += "caf\xC3\xA9,b\n";
    spit(path, text);
    const Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Sniff);
    ASSERT_TRUE(loaded);
    // Pieces of 1 MB do not line up with the halves, so the mix has to come from the position in
    // the text and not from single pieces.
    auto stream = CsvStream::open(path, SeparatorRule::Sniff, nullptr, std::size_t(1) << 20);
    ASSERT_TRUE(stream);
    const Result<CsvStream::Shape> shape = (*stream)->measure();
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->mix, loaded->encoding.mix);
    EXPECT_EQ(shape->mix, ByteMix::Windows1252);
    // ... and the writer then puts the UTF-8 of the other half into Windows-1252.
    const StreamCase asIs{"large", text};
    CsvFormat whole;
    CsvFormat streamed;
    const QByteArray expected = wholeCsv(path, asIs, {}, &whole);
    EXPECT_TRUE(expected.endsWith("caf\xE9,b\n"));
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 9 MB.
    EXPECT_TRUE(streamedCsv(path, asIs, {}, CsvStream::kPieceBytes, &streamed) == expected);
}

// The sniffing of a text read in windows meets quoted first fields, their
// doubled quotes and an unclosed one across the windows' ends.
TEST(CsvStream, SniffingInWindowsFindsWhatSniffingTheWholeTextFinds)
{
    // Several texts have one separator inside the quotes and another outside: the first has a
    // quoted semicolon and then a real comma. Losing track of the quotes at a window's end could
    // therefore change the answer.
    const QByteArray texts[] = {
        "\"a;b\nc\"\"d\",x\n",  "\"a,b\";x\n", "\"a\nb;c\nd", "\"\"\"\"\n;a,b", "\"x\"\"",
        "a\tb\n\"c,d\"|e\n",     "\"a\"\"\"\"b\"|c,d\n", "no separator at all\n", "\"q\"\r\n\"r;\"\r\n\t,",
    };
    for (const QByteArray &text : texts) {
        for (const qsizetype width : {1, 2, 3}) {
            // Offset 0 shows the start whole, as the sniffing's look at the
            // shape of the first lines wants it; later windows are narrow.
            const char got = sniffSeparator([&](std::uint64_t offset) {
                // An offset past the end is held at the size, which gives an empty window; sliced
                // must not be called with a larger one. In the first text, a window of 2 at offset
                // 5 holds the c and one quote, and the quote's double starts the next.
                const auto at = static_cast<qsizetype>(std::min<std::uint64_t>(offset, text.size()));
                const QByteArrayView rest = QByteArrayView(text).sliced(at);
                return offset == 0 ? rest : rest.first(std::min(width, rest.size()));
            });
            EXPECT_EQ(got, sniffSeparator(text)) << text.toStdString() << " in windows of " << width;
        }
    }
}

} // namespace
