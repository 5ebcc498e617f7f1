// The CSV reader against the model of csvmodel.h: rows, fields, line ends,
// column widths, the rows' original bytes, and the row limit.

#include "base/textcodec.h"
#include "base/textencoding.h"
#include "csvmodel.h"
#include "fuzzsupport.h"
#include "table/csvparser.h"
#include "table/filetable.h"
#include "table/parsedtable.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

using fuzzsupport::Input;

namespace {

constexpr char kSeparators[] = {',', ';', '\t', '|'};
// Every way of scanning must give the model's table; the input's length
// picks one, so the corpus keeps its meaning.
constexpr CsvScan kScans[] = {CsvScan::Auto, CsvScan::Portable, CsvScan::Bytewise};

std::unique_ptr<ParsedTable> parse(const std::string &text, char sep, std::uint64_t maxRows, std::uint64_t start,
                                   CsvScan scan)
{
    HugeArray<char> block(text.size() + 1);
    block.resize(text.size());
    if (!text.empty())
        std::memcpy(block.data(), text.data(), text.size());
    return parseCsv(std::move(block), sep, nullptr, maxRows, start, nullptr, scan);
}

int fieldCount(const ParsedTable &table, std::uint64_t row)
{
    for (const ParsedTable::Segment &seg : table.segments) {
        if (row >= seg.firstRow && row < seg.firstRow + seg.rows()) {
            const std::uint64_t local = row - seg.firstRow;
            // A row's cells lie between its first cell and the next row's, so firstCell must also
            // answer for the row after a segment's last. First cells of 4 and 7 give 3 fields.
            return int(seg.firstCell(local + 1) - seg.firstCell(local));
        }
    }
    fuzzsupport::fail("row in no segment", __FILE__, __LINE__);
}

// The store that reads a file where it lies, with pages and an index window
// small enough to cut the text anywhere, against the model's rows. The file
// holds fileBytes in encoding; cellOf gives the UTF-8 that the model's bytes
// stand for there.
void checkFileStore(const QByteArray &fileBytes, char sep, std::uint64_t start, const TextEncoding &encoding,
                    const std::vector<csvmodel::Row> &rows, std::size_t size,
                    const std::function<QByteArray(const std::string &)> &cellOf)
{
    // The process id keeps fuzzers that run side by side off each other's file.
    static const QString path = QDir::tempPath() + QStringLiteral("/varnelo-fuzz-%1.csv").arg(::getpid());
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        FUZZ_CHECK(file.write(fileBytes) == fileBytes.size());
    }
    // 5 and 7 share no factor, so the input sizes reach all 35 pairs of page and window entries.
    // Size 8, for example, gives pages of 100 bytes and a window of 2.
    constexpr std::uint64_t kPages[] = {1, 3, 16, 100, 0};
    constexpr std::size_t kWindows[] = {1, 2, 5, 17, 64, 0, 0};
    FileTable::setPageBytes(kPages[size % 5]);
    FileTable::setWindowBytes(kWindows[size % 7]);
    Result<std::shared_ptr<FileTable>> opened = FileTable::open(path, sep, encoding, start);
    FUZZ_CHECK(opened.ok());
    FileTable &table = **opened;
    // The index is built while the small sizes are in force. They are set on the class and not on
    // this table, so they are put back to 0 afterwards; otherwise they would reach tables opened
    // later.
    table.index();
    FileTable::setPageBytes(0);
    FileTable::setWindowBytes(0);
    // Everything below reads the table after its path is gone, so the table must not need to open
    // the file by name again.
    QFile::remove(path);
    FUZZ_CHECK(table.rows() == rows.size());
    int maxFields = 0;
    std::uint64_t lineEnds[3] = {};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const csvmodel::Row &row = rows[r];
        const int fields = int(row.fields.size());
        maxFields = std::max(maxFields, fields);
        if (row.lineEnd >= 0)
            ++lineEnds[row.lineEnd];
        for (int c = 0; c <= fields; ++c)
            FUZZ_CHECK(table.cell(r, c) == cellOf(c < fields ? row.fields[std::size_t(c)] : std::string()));
        QByteArrayView bytes;
        FUZZ_CHECK(table.originalRow(r, &bytes));
        FUZZ_CHECK(bytes == cellOf(row.bytes));
        int rawFields = 0;
        // The table may decline to give a raw row. When it gives one, the row has to be the bare
        // field values with separators between them, without enclosing quotes or line end.
        if (table.rawRow(r, &bytes, &rawFields)) {
            std::string joined;
            for (int c = 0; c < fields; ++c)
                joined += (c ? std::string(1, sep) : std::string()) + row.fields[std::size_t(c)];
            FUZZ_CHECK(rawFields == fields);
            FUZZ_CHECK(bytes == cellOf(joined));
        }
    }
    FUZZ_CHECK(table.maxFields() == maxFields);
    // The index's proof of printable ASCII, column by column, with and
    // without the first row; none for 16-bit units, whose scanner makes none.
    const bool proves = encoding.kind != EncodingKind::Utf16LE && encoding.kind != EncodingKind::Utf16BE;
    // Rows too short for a column say nothing about it, and c == maxFields is a column no row has,
    // which therefore counts as printable. With é in the first row and ASCII below it, all is
    // false and pastFirst true.
    for (int c = 0; c <= maxFields; ++c) {
        bool all = true;
        bool pastFirst = true;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (std::size_t(c) >= rows[r].fields.size())
                continue;
            const std::string &f = rows[r].fields[std::size_t(c)];
            const bool ok = std::all_of(f.begin(), f.end(), [](char ch) { return ch >= 0x20 && ch <= 0x7E; });
            all = all && ok;
            pastFirst = pastFirst && (ok || r == 0);
        }
        FUZZ_CHECK(table.printableColumn(c, false) == (proves && all));
        FUZZ_CHECK(table.printableColumn(c, true) == (proves && pastFirst));
    }
    for (int i = 0; i < 3; ++i)
        FUZZ_CHECK(table.lineEnds()[i] == lineEnds[i]);
    FUZZ_CHECK(table.lastLineEnded() == (rows.empty() || rows.back().lineEnd >= 0));
    FUZZ_CHECK(!table.damaged());
}

// The text as UTF-16, each byte a unit: ASCII as itself, any other byte b a
// character of two UTF-8 bytes (U+0100 + b), except 0xFF, which an odd last
// byte of the file stands for (U+FFFD).
QByteArray unitsOf(const std::string &text, bool bigEndian, bool oddTail)
{
    QByteArray out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (oddTail && i + 1 == text.size()) {
            out += '\x7F';
            break;
        }
        // Bytes from 0x80 up become units outside ASCII, so none can pass for a separator, quote
        // or line end, and the rows fall where the model put them. 0xE9 becomes U+01E9, written 01
        // E9 big-endian and E9 01 little-endian.
        const char16_t u = b < 0x80 ? b : b == 0xFF ? 0xFFFD : 0x100 + b;
        out += static_cast<char>(bigEndian ? u >> 8 : u & 0xFF);
        out += static_cast<char>(bigEndian ? u & 0xFF : u >> 8);
    }
    return out;
}

// Must map bytes just as unitsOf does, since it supplies the text expected from that file: 0xE9 is
// U+01E9 there and C7 A9 in UTF-8 here. 0xFF gives the replacement character, whether it was
// written as a unit or as the odd tail.
QByteArray utf8OfUnits(const std::string &bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out += c;
        else if (b == 0xFF)
            out += "\xEF\xBF\xBD";
        else
            out += QString(QChar(char16_t(0x100 + b))).toUtf8();
    }
    return out;
}

// The same records in UTF-16 (LE or BE, after a BOM, perhaps ending in an
// odd byte) or in a single-byte legacy encoding, as how says.
void checkFileStoreEncodings(const std::string &text, char sep, std::uint8_t how, std::size_t size)
{
    const std::vector<csvmodel::Row> rows = csvmodel::parse(text, sep, 0);
    // Bit 1 of how asks for a legacy encoding and bit 0 picks which; without bit 1, bit 0 is the
    // byte order. Both legacy encodings agree with ASCII below 0x80, so the bytes go to the file
    // unchanged and separators, quotes and line ends keep their places.
    if (how & 2) {
        const TextEncoding legacy{EncodingKind::Legacy, (how & 1) ? QByteArray("ISO-8859-7") : QByteArray("windows-1251")};
        checkFileStore(QByteArray(text.data(), qsizetype(text.size())), sep, 0, legacy, rows, size,
                       [&](const std::string &s) {
                           return *textencoding::legacyToUtf8(QByteArrayView(s.data(), qsizetype(s.size())),
                                                              legacy.legacyName);
                       });
        return;
    }
    const bool bigEndian = how & 1;
    // An odd last byte is the text's last byte when that is 0xFF.
    const bool oddTail = !text.empty() && static_cast<unsigned char>(text.back()) == 0xFF;
    const TextEncoding utf16{bigEndian ? EncodingKind::Utf16BE : EncodingKind::Utf16LE, {}};
    // The model parsed the text without a byte order mark, so the table starts past the mark's 2
    // bytes.
    checkFileStore(textencoding::bom(utf16) + unitsOf(text, bigEndian, oddTail), sep, 2, utf16, rows, size,
                   [](const std::string &s) { return utf8OfUnits(s); });
}

} // namespace

// The mode byte holds the separator in bits 0 and 1, the row limit in bit 2 and, in bit 3, whether
// parsing starts past the beginning. Its upper four bits are that start, cut to the text's size,
// and in runs without a limit they also choose the encoding. A mode of 0x39, 0011 1001, means ';',
// no limit, start 3 and, with how = 3, ISO-8859-7.
FUZZ_TARGET
{
    Input in(data, size);
    const std::uint8_t mode = in.byte();
    const char sep = kSeparators[mode & 3];
    const bool limited = mode & 4;
    const std::uint64_t maxRows = limited ? in.below(8) : INT_MAX;
    const QByteArray bytes = in.rest();
    const std::string text(bytes.constData(), std::size_t(bytes.size()));
    const std::uint64_t start = (mode & 8) ? std::min<std::uint64_t>(text.size(), mode >> 4) : 0;

    const std::vector<csvmodel::Row> rows = csvmodel::parse(text, sep, start);
    std::unique_ptr<ParsedTable> table;
    try {
        table = parse(text, sep, maxRows, start, kScans[size % 3]);
    } catch (const TooManyRows &) {
        // Giving up is right only when the model has too many rows. The check after the try block
        // demands the reverse: a table that was returned keeps to the limit.
        FUZZ_CHECK(rows.size() > maxRows);
        return 0;
    }
    FUZZ_CHECK(rows.size() <= maxRows);
    FUZZ_CHECK(table->rowCount == rows.size());
    FUZZ_CHECK(table->separator == sep);

    int maxFields = 0;
    std::uint64_t lineEnds[3] = {};
    std::vector<std::int64_t> widths;
    std::string whole;
    std::vector<QByteArrayView> views;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const csvmodel::Row &row = rows[r];
        const int fields = int(row.fields.size());
        maxFields = std::max(maxFields, fields);
        if (row.lineEnd >= 0)
            ++lineEnds[row.lineEnd];
        FUZZ_CHECK(fieldCount(*table, r) == fields);
        for (int c = 0; c < fields; ++c) {
            const std::string &f = row.fields[std::size_t(c)];
            FUZZ_CHECK(table->cell(r, c) == QByteArrayView(f.data(), qsizetype(f.size())));
            if (widths.size() <= std::size_t(c))
                widths.resize(std::size_t(c) + 1, 0);
            widths[std::size_t(c)] = std::max<std::int64_t>(widths[std::size_t(c)],
                                                            textcodec::charCount(QByteArrayView(f.data(), qsizetype(f.size()))));
        }
        FUZZ_CHECK(table->cell(r, fields).isEmpty());
        // Filled with "x" so that an entry rowViews leaves untouched shows up: the two past the
        // last field must come back empty.
        views.assign(std::size_t(fields) + 2, QByteArrayView("x"));
        table->rowViews(r, fields + 2, views.data());
        for (int c = 0; c < fields + 2; ++c)
            FUZZ_CHECK(views[std::size_t(c)] == table->cell(r, c));

        // The row as it stood in the file, whichever way it is asked for.
        const std::uint64_t need = table->originalRowSize(r);
        // originalRowSize is an upper bound that the copy may stay under, so the string is cut at
        // the returned end before it is compared.
        std::string copy(need + 8, '\0');
        char *end = table->copyOriginalRow(r, copy.data());
        FUZZ_CHECK(std::uint64_t(end - copy.data()) <= need);
        copy.resize(std::size_t(end - copy.data()));
        FUZZ_CHECK(copy == row.bytes);
        // Joined over all rows, the copies must equal the text from start on, so no byte may be
        // lost or doubled between two rows.
        whole += copy;
        QByteArrayView inPlace;
        if (table->originalRowInPlace(r, &inPlace))
            FUZZ_CHECK(inPlace == QByteArrayView(row.bytes.data(), qsizetype(row.bytes.size())));

        QByteArrayView raw;
        int rawFields = 0;
        if (table->rawRow(r, &raw, &rawFields)) {
            std::string joined;
            for (int c = 0; c < fields; ++c)
                joined += (c ? std::string(1, sep) : std::string()) + row.fields[std::size_t(c)];
            FUZZ_CHECK(rawFields == fields);
            FUZZ_CHECK(raw == QByteArrayView(joined.data(), qsizetype(joined.size())));
        }
    }
    FUZZ_CHECK(whole == text.substr(std::size_t(start)));
    FUZZ_CHECK(table->maxFields == maxFields);
    for (int i = 0; i < 3; ++i)
        FUZZ_CHECK(table->lineEnds[i] == lineEnds[i]);
    for (std::size_t c = 0; c < widths.size(); ++c)
        FUZZ_CHECK(c < table->colMaxChars.size() && table->colMaxChars[c] == widths[c]);
    for (std::size_t c = widths.size(); c < table->colMaxChars.size(); ++c)
        FUZZ_CHECK(table->colMaxChars[c] == 0);
    if (!limited) {
        // checkFileStore expects every row of the model and passes no row limit, so it is used
        // only in runs without one.
        checkFileStore(bytes, sep, start, TextEncoding(), rows, size,
                       [](const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); });
        checkFileStoreEncodings(text, sep, mode >> 4, size);
    }
    return 0;
}
