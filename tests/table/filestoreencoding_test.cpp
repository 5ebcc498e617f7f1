// A file in UTF-16 or a legacy encoding, read where it lies, must show and
// save the very table the in-memory store holds of it.
#include "base/textencoding.h"
#include "table/csvfile.h"
#include "table/filetable.h"
#include "table/pagedecoder.h"
#include "table/stringgrid.h"
#include "tests/testfiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <utility>

#include <unistd.h>

namespace {

struct Encoded {
    const char *name;
    TextEncoding encoding;
};

TextEncoding legacy(const char *name)
{
    return {EncodingKind::Legacy, QByteArray(name)};
}

const Encoded kEncodings[] = {
    {"UTF-16 LE", {EncodingKind::Utf16LE, {}}},
    {"UTF-16 BE", {EncodingKind::Utf16BE, {}}},
    {"UTF-16 LE without BOM", {EncodingKind::Utf16LE, {}, true}},
    {"windows-1251", legacy("windows-1251")},
    {"windows-1252", legacy("windows-1252")},
    {"ISO-8859-7", legacy("ISO-8859-7")},
    {"Shift_JIS", legacy("Shift_JIS")},
    {"GBK", legacy("GBK")},
};

// UTF-8 texts; each encoding gets what it can hold of them ('?' for the
// rest). Where rows end in more than one way, or a quote stays open to the
// end, the file store writes such rows anew with the format's line end (in
// UTF-8 as well): there the saves read back alike instead of matching bytes.
struct Text {
    const char *utf8;
    bool sameBytes;
    const char *lineEnd = "\n"; // its rows'
};

const Text kTexts[] = {
    {"a,b,c\n1,2,3\n", true},
    {"name,city\r\n\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0,\"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0, RU\"\r\n", true, "\r\n"},
    {"\"two\r\nlines \xCE\xB1\xCE\xB2\",\"say \"\"\xC3\xA9\"\"\"\n,\"\",x\n", true},
    {"\xE6\x97\xA5\xE6\x9C\xAC,\xE8\xAA\x9E\n\xE4\xB8\xAD,\"\xE6\x96\x87\n\xE5\xAD\x97\"\n", true},
    // Surrogate pairs in UTF-16, at row starts and ends.
    {"\xF0\x9F\x98\x80,x\xF0\x9F\x98\x81\n\xF0\x9F\x98\x82\n\"\xF0\x9F\x98\x83\"\"\"\n", true},
    {"\"q\"after \xC3\xB6,y\nlast,", true},
    {"\n\n\xC3\xBC\n\n", true},
    {"lone\rCR\r\rend", false},
    {"a,\"open \xC3\xA4\nb,c\nd\n", false},
};

struct Geometry {
    std::uint64_t pageBytes;
    std::size_t windowBytes;
};

// One row a page, pages and indexer windows that end inside rows and units.
const Geometry kGeometries[] = {{0, 0}, {1, 0}, {7, 5}, {64, 3}};

class UseGeometry
{
public:
    explicit UseGeometry(Geometry g)
    {
        FileTable::setPageBytes(g.pageBytes);
        FileTable::setWindowBytes(g.windowBytes);
    }
    ~UseGeometry()
    {
        FileTable::setPageBytes(0);
        FileTable::setWindowBytes(0);
        filestore::force(filestore::Choice::Auto);
    }
};

QByteArray encode(const QByteArray &utf8, const TextEncoding &encoding)
{
    QByteArray out = textencoding::bom(encoding);
    if (encoding.isUtf8())
        return utf8;
    if (encoding.kind == EncodingKind::Legacy) {
        textencoding::LegacyEncoder encoder(encoding.legacyName, true);
        EXPECT_TRUE(encoder.encode(utf8, out));
    } else {
        textencoding::appendUtf16(utf8, encoding.kind == EncodingKind::Utf16BE, out);
    }
    return out;
}

void load(filestore::Choice store, const QString &path, const TextEncoding &encoding, StringGrid &grid)
{
    filestore::force(store);
    Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Comma, nullptr, &encoding);
    filestore::force(filestore::Choice::Auto);
    ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
    ASSERT_EQ(loaded->file != nullptr, store == filestore::Choice::File);
    loadTable(grid, *loaded);
}

void expectSameGrid(const StringGrid &a, const StringGrid &b)
{
    ASSERT_EQ(a.ColCount(), b.ColCount());
    ASSERT_EQ(a.RowCount(), b.RowCount());
    for (int r = 0; r < a.RowCount(); ++r)
        for (int c = 0; c < a.ColCount(); ++c)
            ASSERT_EQ(a.cellView(c, r), b.cellView(c, r)) << "row " << r << " col " << c;
}

QByteArray asUtf8(const QByteArray &bytes, const TextEncoding &encoding)
{
    const QByteArrayView text = QByteArrayView(bytes).sliced(textencoding::bom(encoding).size());
    if (encoding.kind == EncodingKind::Legacy)
        return *textencoding::legacyToUtf8(text, encoding.legacyName);
    if (encoding.isUtf8())
        return text.toByteArray();
    QByteArray utf8(text.size() / 2 * 3 + 8, Qt::Uninitialized);
    textencoding::Utf16Decoder decoder(encoding.kind == EncodingKind::Utf16BE);
    char *end = decoder.finish(decoder.feed(text.data(), static_cast<std::size_t>(text.size()), utf8.data()));
    utf8.truncate(end - utf8.constData());
    return utf8;
}

void expectSameSave(const StringGrid &memory, const StringGrid &file, const CsvFormat &format, bool sameBytes)
{
    const QByteArray fromMemory = gridtocsv(memory, format);
    const QByteArray fromFile = gridtocsv(file, format);
    if (sameBytes) {
        EXPECT_EQ(fromFile.toHex(' ').toStdString(), fromMemory.toHex(' ').toStdString());
        return;
    }
    StringGrid a;
    StringGrid b;
    csvtogrid(a, asUtf8(fromMemory, format.encoding), format.separator);
    csvtogrid(b, asUtf8(fromFile, format.encoding), format.separator);
    expectSameGrid(a, b);
}

// Both stores, the same file: the same cells and the same save, in the
// file's own encoding and in UTF-8; after an edit of row edit too.
void expectStoresAgree(const QString &path, const QByteArray &bytes, const TextEncoding &encoding,
                       bool sameBytes = true, int edit = -1)
{
    spit(path, bytes);
    StringGrid memory;
    StringGrid file;
    load(filestore::Choice::Memory, path, encoding, memory);
    load(filestore::Choice::File, path, encoding, file);
    if (::testing::Test::HasFatalFailure())
        return;
    if (edit >= 0)
        for (StringGrid *grid : {&memory, &file})
            grid->setCells(0, edit, "\xD0\xAF, \"\xE6\x97\xA5\"");
    expectSameGrid(memory, file);
    const CsvFormat kept = keptFormat(memory, ',');
    ASSERT_TRUE(keptFormat(file, ',').encoding == kept.encoding);
    EXPECT_EQ(keptFormat(file, ',').lineEnd, kept.lineEnd);
    expectSameSave(memory, file, kept, sameBytes);
    CsvFormat utf8 = kept;
    utf8.encoding = TextEncoding();
    expectSameSave(memory, file, utf8, sameBytes);
}

} // namespace

TEST(FileStoreEncodings, ShowAndSaveTheTableTheMemoryStoreHolds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    for (const Encoded &e : kEncodings) {
        for (const Geometry &g : kGeometries) {
            const UseGeometry use(g);
            for (const Text &text : kTexts) {
                SCOPED_TRACE(std::string(e.name) + " pages " + std::to_string(g.pageBytes) + ": " + text.utf8);
                const QByteArray utf8(text.utf8);
                expectStoresAgree(path, encode(utf8, e.encoding), e.encoding, text.sameBytes);
                // An edit below the rows that sniffing reads leaves those as they are.
                const QByteArray head = (QByteArray("h,h") + text.lineEnd).repeated(101);
                expectStoresAgree(path, encode(head + utf8, e.encoding), e.encoding, text.sameBytes, 102);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
}

// What only UTF-16 has: units that do not pair, an odd last byte, BOMs.
TEST(FileStoreEncodings, UnpairedUnitsAndAnOddLastByteOfUtf16)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    const TextEncoding le{EncodingKind::Utf16LE, {}};
    const TextEncoding be{EncodingKind::Utf16BE, {}};
    struct Case {
        const char *name;
        QByteArray bytes;
        TextEncoding encoding;
        bool sameBytes = true; // false: a quote open to the end (see kTexts)
    };
    const Case cases[] = {
        {"odd last byte after a line end", QByteArray("\xFF\xFE" "a\0,\0b\0\n\0c\0\n\0x", 15), le},
        {"odd last byte inside a row", QByteArray("\xFF\xFE" "a\0,\0b\0\n\0c\0,\0x", 15), le},
        {"odd last byte in BE", QByteArray("\xFE\xFF\0a\0,\0b\0\n\0\"", 13), be, false},
        {"high surrogate before a line end", QByteArray("\xFF\xFE" "a\0\x00\xD8\n\0\x00\xDC,\0b\0\n\0", 16), le},
        {"pair split by a separator", QByteArray("\xFF\xFE\x3D\xD8,\0\x00\xDE\n\0", 10), le},
        {"NUL units are data", QByteArray("\xFF\xFE\0\0,\0\0\0\n\0", 10), le},
        {"a BOM alone", QByteArray("\xFF\xFE", 2), le},
        {"a lone byte", QByteArray("\xFF\xFE" "a", 3), le},
    };
    for (const Geometry &g : kGeometries) {
        const UseGeometry use(g);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " pages " + std::to_string(g.pageBytes));
            if (c.bytes.size() <= 3) {
                // Nothing to index: both stores give the empty table.
                spit(path, c.bytes);
                StringGrid memory;
                StringGrid file;
                load(filestore::Choice::Memory, path, c.encoding, memory);
                load(filestore::Choice::File, path, c.encoding, file);
                expectSameGrid(memory, file);
                continue;
            }
            expectStoresAgree(path, c.bytes, c.encoding, c.sameBytes);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

TEST(FileStoreEncodings, TheFileStoreTakesWhatItCanReadByPages)
{
    struct Case {
        TextEncoding encoding;
        char separator;
        bool readable;
    };
    const Case cases[] = {
        {{EncodingKind::Utf8, {}}, '|', true},
        {{EncodingKind::Utf16BE, {}}, '\t', true},
        {legacy("windows-1250"), ';', true},
        {legacy("KOI8-R"), '|', true},
        {legacy("Big5"), ',', true},
        {legacy("Shift_JIS"), '\t', true}, // swaps control characters, never these
        // '|' is a trail byte of double-byte characters.
        {legacy("Shift_JIS"), '|', false},
        {legacy("GBK"), '|', false},
        // Escapes switch the meaning of ASCII bytes.
        {legacy("ISO-2022-JP"), ',', false},
        {legacy("no-such-encoding"), ',', false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileTable::canRead(c.encoding, c.separator), c.readable)
            << textencoding::displayName(c.encoding).toStdString() << " " << c.separator;

    // A file it cannot read so goes to memory even when the file store is asked for.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    spit(path, "a|b\n\x83|\x83|\n");
    const TextEncoding sjis = legacy("Shift_JIS");
    filestore::force(filestore::Choice::File);
    Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Pipe, nullptr, &sjis);
    filestore::force(filestore::Choice::Auto);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->file, nullptr);
}

// VARNELO_STORE=file puts a UTF-16 file found by its BOM on the file store.
TEST(FileStoreEncodings, TheEnvironmentChoosesTheFileStoreForUtf16)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    QByteArray bytes = "\xFE\xFF";
    textencoding::appendUtf16("x;\xD0\xB4\n\"1\n2\";3\n", true, bytes);
    spit(path, bytes);
    qputenv("VARNELO_STORE", "file");
    Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Sniff);
    qunsetenv("VARNELO_STORE");
    ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
    ASSERT_NE(loaded->file, nullptr);
    EXPECT_EQ(loaded->encoding.kind, EncodingKind::Utf16BE);
    StringGrid grid;
    loadTable(grid, *loaded);
    ASSERT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.cellView(1, 0), "\xD0\xB4");
    EXPECT_EQ(grid.cellView(0, 1), "1\n2");
    // Its 16-bit scanner proves no column plain ASCII for the sort's estimate.
    ASSERT_TRUE(grid.fileTable()->indexed());
    EXPECT_FALSE(grid.fileTable()->printableColumn(1, false));
}

// A save in another encoding writes every row anew: the file store used to
// leave the last one without the line end that the in-memory store gives it.
TEST(FileStoreEncodings, ASaveInAnotherEncodingEndsTheLastLineAsInMemory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    const TextEncoding utf8;
    const TextEncoding utf16{EncodingKind::Utf16LE, {}};
    const TextEncoding cp1251 = legacy("windows-1251");
    const struct {
        TextEncoding from;
        TextEncoding to;
    } cases[] = {{utf8, utf16}, {utf8, cp1251}, {utf16, utf8}, {cp1251, utf16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(textencoding::displayName(c.from).toStdString() + " to "
                     + textencoding::displayName(c.to).toStdString());
        spit(path, encode("a,\xD0\xB1\nc,d", c.from));
        StringGrid memory;
        StringGrid file;
        load(filestore::Choice::Memory, path, c.from, memory);
        load(filestore::Choice::File, path, c.from, file);
        CsvFormat format = keptFormat(memory, ',');
        format.encoding = c.to;
        const QByteArray saved = gridtocsv(file, format);
        EXPECT_EQ(saved, gridtocsv(memory, format));
        EXPECT_TRUE(asUtf8(saved, c.to).endsWith("c,d\r\n") || asUtf8(saved, c.to).endsWith("c,d\n"));
    }
}

// A page decodes as the in-memory reader decodes the whole text, in every
// legacy encoding the file store takes: bytes that pair up, bytes that pair
// with an ASCII byte, runs cut anywhere.
TEST(PageDecoder, DecodesAPageAsTheWholeTextDecodes)
{
    std::mt19937 random(2026);
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> high(0x80, 0xFF);
    std::uniform_int_distribution<int> low(0x00, 0x7F);
    int taken = 0;
    for (const QByteArray &name : textencoding::legacyEncodings()) {
        const std::shared_ptr<const PageDecoder> decoder = PageDecoder::make(legacy(name.constData()), ',');
        if (!decoder)
            continue;
        ++taken;
        for (int n = 0; n < 200; ++n) {
            QByteArray page;
            for (int i = 0; i < n; ++i)
                page += static_cast<char>(kind(random) == 0 ? low(random) : high(random));
            std::vector<char> bytes(page.begin(), page.end());
            decoder->decode(bytes);
            SCOPED_TRACE(name.toStdString() + ": " + page.toHex(' ').toStdString());
            ASSERT_EQ(QByteArray(bytes.data(), qsizetype(bytes.size())), *textencoding::legacyToUtf8(page, name));
        }
    }
    EXPECT_EQ(taken, textencoding::legacyEncodings().size());
}

// Another program cuts a UTF-16 file short, to an odd size inside a pair,
// after it was indexed or while it is: nothing crashes, the rows that are
// gone read as empty, the table says so, and what it holds can be saved.
TEST(FileStoreEncodings, ATruncatedUtf16FileReadsAsEmptyRowsAndSaysSo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    const TextEncoding le{EncodingKind::Utf16LE, {}};
    QByteArray text;
    for (int r = 0; r < 3000; ++r)
        text += "r" + QByteArray::number(r) + ",\"x\xF0\x9F\x98\x80\"\n";
    const QByteArray bytes = encode(text, le);
    // Inside the pair of a row's emoji: one byte past its high unit.
    const qint64 cut = bytes.indexOf("\x3D\xD8", bytes.size() / 3) + 1;
    const auto truncate = [&] { ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), cut), 0); };
    for (const bool whileIndexing : {false, true}) {
        SCOPED_TRACE(whileIndexing ? "while indexing" : "after indexing");
        spit(path, bytes);
        const UseGeometry use({512, 4096});
        FileTable::setCacheBudget(1);
        if (whileIndexing)
            FileTable::setPublishHook([&, done = false](std::uint64_t) mutable {
                if (!std::exchange(done, true))
                    truncate();
            });
        StringGrid grid;
        load(filestore::Choice::File, path, le, grid);
        FileTable::setPublishHook({});
        FileTable::setCacheBudget(std::size_t(64) << 20);
        if (!whileIndexing) {
            ASSERT_EQ(grid.RowCount(), 3000);
            EXPECT_FALSE(grid.fileTable()->damaged());
            truncate();
        }
        // A row shows as it was, or as empty where it cannot be told from
        // the file that changed (a page first read after the cut).
        for (int r = 0; r < grid.RowCount(); r += 7) {
            const QByteArrayView shown = grid.cellView(0, r);
            EXPECT_TRUE(shown.isEmpty() || shown == "r" + QByteArray::number(r)) << r;
        }
        if (whileIndexing) {
            EXPECT_LT(grid.RowCount(), 1100); // the rows up to the cut
        } else {
            EXPECT_EQ(grid.cellView(0, 0), "r0");
            EXPECT_TRUE(grid.cellView(0, 2999).isEmpty());
        }
        EXPECT_TRUE(grid.fileTable()->damaged());
        grid.setCells(0, 0, "kept");
        const QString other = dir.filePath(QStringLiteral("saved.csv"));
        ASSERT_TRUE(saveCsvFile(grid, other, keptFormat(grid, ',')).ok());
        EXPECT_TRUE(slurp(other).startsWith(encode(whileIndexing ? "kept," : "kept,x\xF0\x9F\x98\x80\n", le)));
    }
}
