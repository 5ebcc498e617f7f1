// The CSV reader against the model of csvmodel.h: rows, fields, line ends,
// column widths, the rows' original bytes, and the row limit.

#include "base/textcodec.h"
#include "csvmodel.h"
#include "fuzzsupport.h"
#include "table/csvparser.h"
#include "table/filetable.h"
#include "table/parsedtable.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <climits>
#include <cstring>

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
            return int(seg.firstCell(local + 1) - seg.firstCell(local));
        }
    }
    fuzzsupport::fail("row in no segment", __FILE__, __LINE__);
}

// The store that reads a file where it lies, with pages and an index window
// small enough to cut the text anywhere, against the model's rows.
void checkFileStore(const std::string &text, char sep, std::uint64_t start, const std::vector<csvmodel::Row> &rows,
                    std::size_t size)
{
    static const QString path = QDir::tempPath() + QStringLiteral("/varnelo-fuzz-%1.csv").arg(::getpid());
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        FUZZ_CHECK(file.write(text.data(), qint64(text.size())) == qint64(text.size()));
    }
    constexpr std::uint64_t kPages[] = {1, 3, 16, 100, 0};
    constexpr std::size_t kWindows[] = {1, 2, 5, 17, 64, 0, 0};
    FileTable::setPageBytes(kPages[size % 5]);
    FileTable::setWindowBytes(kWindows[size % 7]);
    Result<std::shared_ptr<FileTable>> opened = FileTable::open(path, sep, TextEncoding(), start);
    FUZZ_CHECK(opened.ok());
    FileTable &table = **opened;
    table.index();
    FileTable::setPageBytes(0);
    FileTable::setWindowBytes(0);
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
        for (int c = 0; c <= fields; ++c) {
            const std::string f = c < fields ? row.fields[std::size_t(c)] : std::string();
            FUZZ_CHECK(table.cell(r, c) == QByteArrayView(f.data(), qsizetype(f.size())));
        }
        QByteArrayView bytes;
        FUZZ_CHECK(table.originalRow(r, &bytes));
        FUZZ_CHECK(bytes == QByteArrayView(row.bytes.data(), qsizetype(row.bytes.size())));
        int rawFields = 0;
        if (table.rawRow(r, &bytes, &rawFields)) {
            std::string joined;
            for (int c = 0; c < fields; ++c)
                joined += (c ? std::string(1, sep) : std::string()) + row.fields[std::size_t(c)];
            FUZZ_CHECK(rawFields == fields);
            FUZZ_CHECK(bytes == QByteArrayView(joined.data(), qsizetype(joined.size())));
        }
    }
    FUZZ_CHECK(table.maxFields() == maxFields);
    for (int i = 0; i < 3; ++i)
        FUZZ_CHECK(table.lineEnds()[i] == lineEnds[i]);
    FUZZ_CHECK(table.lastLineEnded() == (rows.empty() || rows.back().lineEnd >= 0));
    FUZZ_CHECK(!table.damaged());
}

} // namespace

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
        views.assign(std::size_t(fields) + 2, QByteArrayView("x"));
        table->rowViews(r, fields + 2, views.data());
        for (int c = 0; c < fields + 2; ++c)
            FUZZ_CHECK(views[std::size_t(c)] == table->cell(r, c));

        // The row as it stood in the file, whichever way it is asked for.
        const std::uint64_t need = table->originalRowSize(r);
        std::string copy(need + 8, '\0');
        char *end = table->copyOriginalRow(r, copy.data());
        FUZZ_CHECK(std::uint64_t(end - copy.data()) <= need);
        copy.resize(std::size_t(end - copy.data()));
        FUZZ_CHECK(copy == row.bytes);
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
    if (!limited)
        checkFileStore(text, sep, start, rows, size);
    return 0;
}
