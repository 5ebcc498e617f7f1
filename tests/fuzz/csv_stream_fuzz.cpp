// The CSV stream: a file read in pieces of whole rows, of any size, holds the
// rows, the shape and the CSV output of the file read whole.

#include "fuzzsupport.h"
#include "table/csvfile.h"
#include "table/csvstream.h"
#include "table/stringgrid.h"

#include <QBuffer>

#include <optional>
#include <vector>

using fuzzsupport::Input;

namespace {

using Rows = std::vector<std::vector<QByteArray>>;

void addRows(const StringGrid &grid, int cols, Rows &rows)
{
    std::vector<QByteArrayView> views;
    for (int r = 0; r < grid.RowCount(); ++r) {
        // Each piece is read at the width of the whole file, so a piece whose rows are all shorter
        // is filled up with empty cells and still compares equal. The views are copied because the
        // grid they come from is refilled for the next piece.
        grid.rowViews(r, cols, views);
        std::vector<QByteArray> &row = rows.emplace_back();
        for (const QByteArrayView v : views)
            row.push_back(v.toByteArray());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    // Pieces of 1 to 96 bytes cut even a short text several times.
    const std::size_t pieceBytes = std::size_t(1) + in.below(96);
    const int choiceKind = in.below(5);
    const QByteArray text = in.rest();
    const QString path = fuzzsupport::writeScratch(QStringLiteral("stream.csv"), text);

    Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Sniff);
    FUZZ_CHECK(bool(loaded));
    // Kind 0 chooses nothing, so the format found in the file is kept.
    CsvOutputChoice choice;
    if (choiceKind == 1)
        choice.separator = loaded->separator == ',' ? ';' : ',';
    else if (choiceKind == 2)
        choice.encoding = TextEncoding{EncodingKind::Utf16LE, {}};
    else if (choiceKind == 3)
        choice.lineEnd = LineEnd::Lf;
    else if (choiceKind == 4)
        choice.encoding = TextEncoding{EncodingKind::Utf8, {}};
    CsvFormat format{loaded->separator, loaded->encoding, loaded->lineEnd};
    format.separator = choice.separator.value_or(format.separator);
    format.encoding = choice.encoding.value_or(format.encoding);
    format.lineEnd = choice.lineEnd.value_or(format.lineEnd);
    // The table's figures are copied now because it is moved into the grid below.
    const std::uint64_t rows = loaded->table->rowCount;
    const int cols = std::max(loaded->table->maxFields, 1);
    std::uint64_t lineEnds[3];
    std::copy(std::begin(loaded->table->lineEnds), std::end(loaded->table->lineEnds), std::begin(lineEnds));
    const std::vector<std::int64_t> widths(loaded->table->colMaxChars.begin(), loaded->table->colMaxChars.end());
    StringGrid whole;
    QByteArray expected;
    Rows expectedRows;
    // When nothing is loaded, expected and expectedRows stay empty, and the stream's rows and
    // output must then be empty too.
    if (csvtogrid(whole, std::move(loaded->table))) {
        expected = gridtocsv(whole, format);
        addRows(whole, cols, expectedRows);
    }

    auto stream = CsvStream::open(path, SeparatorRule::Sniff, nullptr, pieceBytes);
    FUZZ_CHECK(bool(stream));
    FUZZ_CHECK((*stream)->separator() == loaded->separator);
    // Measuring, reading the pieces and writing use the same stream one after another, so each has
    // to begin at the start of the file again.
    const Result<CsvStream::Shape> shape = (*stream)->measure();
    FUZZ_CHECK(bool(shape));
    FUZZ_CHECK(shape->rows == rows);
    FUZZ_CHECK(rows == 0 || std::max(shape->maxFields, 1) == cols);
    for (int i = 0; i < 3; ++i)
        FUZZ_CHECK(shape->lineEnds[i] == lineEnds[i]);
    FUZZ_CHECK(shape->mix == loaded->encoding.mix);
    FUZZ_CHECK(shape->colMaxChars == widths);
    Rows got;
    StringGrid piece;
    FUZZ_CHECK(bool((*stream)->forEachPiece(piece, [&](const StringGrid &g) {
        addRows(g, cols, got);
        return true;
    })));
    FUZZ_CHECK(got == expectedRows);

    bool empty = false;
    // outputFormat has to reach from the choice the same format that was put together by hand
    // above; a difference would show in the bytes. For a file without rows nothing is written,
    // which matches the empty expected output.
    const Result<CsvFormat> chosen = (*stream)->outputFormat(choice, &empty);
    FUZZ_CHECK(bool(chosen));
    FUZZ_CHECK(empty == (rows == 0));
    QByteArray bytes;
    if (!empty) {
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        const Result<bool> written = (*stream)->writeCsv(*chosen, out, true);
        // Two things are required here: the Result holds no error, and the value in it is true.
        FUZZ_CHECK(written && *written);
    }
    FUZZ_CHECK(bytes == expected);
    return 0;
}
