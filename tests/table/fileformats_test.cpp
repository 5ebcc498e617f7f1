// Real-looking files in the encodings, line ends and separators people meet:
// each reads to the expected cells, an untouched save gives its bytes back,
// and one edited cell changes that line only.
#include "base/textcodec.h"
#include "base/textencoding.h"
#include "table/cellcollator.h"
#include "table/csvfile.h"
#include "table/sortgrid.h"
#include "table/stringgrid.h"
#include "tests/testfiles.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The macro has to expand to a string literal, because it is joined to "/files/" at compile time.
QString fixture(const char *name)
{
    return QStringLiteral(VARNELO_TEST_DATA "/files/") + QString::fromLatin1(name);
}

// One input file with what reading it must report and one edit to try on it. The separator,
// encoding name and line end are expected results, while rule and legacy are what the reader is
// given.
struct FileCase {
    const char *file;
    SeparatorRule rule;
    const char *legacy; // an encoding the user chose, or null for detection
    char separator;
    const char *encodingName;
    LineEnd lineEnd;
    // Rows may be shorter than the grid is wide; the cells they leave out are expected to be
    // empty.
    std::vector<std::vector<QString>> cells;
    int editRow;  // the row whose first cell the edit changes
    int editLine; // the text line that holds it
};

// The file's text split at line ends, for a line-by-line comparison.
QStringList textLines(const QByteArray &bytes, const TextEncoding &encoding)
{
    QString text;
    switch (encoding.kind) {
    case EncodingKind::Utf16LE: text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes); break;
    case EncodingKind::Utf16BE: text = QStringDecoder(QStringDecoder::Utf16BE).decode(bytes); break;
    case EncodingKind::Legacy: {
        // Both sides of a comparison go through the same conversion, so the lines are compared as
        // characters and a failure can be printed readably.
        const Result<QByteArray> utf8 = textencoding::legacyToUtf8(bytes, encoding.legacyName);
        text = utf8 ? QString::fromUtf8(*utf8) : QString();
        break;
    }
    default: // byte for byte, without the BOM that only the first line carries
        text = QString::fromLatin1(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
        break;
    }
    // CRLF comes first in the pattern; otherwise each one would count as two breaks with an empty
    // line between. Breaks inside quotes split too, and a final line end leaves an empty last
    // string.
    return text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
}

// Built on the first call and kept until the program ends, so the reference stays valid while the
// suite is being set up.
const std::vector<FileCase> &fileCases()
{
    using S = SeparatorRule;
    // An empty row stands for an empty line, as in unix-lf.csv. The two entries for
    // windows-1252.csv differ in the name they expect: a detected encoding shows as
    // "Windows-1252", a chosen one by the name it was given.
    static const std::vector<FileCase> cases{
        {"unicode-text-le-bom.txt", S::Tab, nullptr, '\t', "UTF-16 LE", LineEnd::CrLf,
         {{u"Name"_qs, u"Stadt"_qs, u"Betrag"_qs}, {u"Müller, Jörg"_qs, u"Köln"_qs, u"12,50"_qs},
          {u"Øresund AB"_qs, u"Malmö"_qs, u"7,00"_qs}, {u"Żółć"_qs, u"Łódź"_qs, u"3,20"_qs}},
         2, 2},
        {"utf16-be-bom.csv", S::Sniff, nullptr, ',', "UTF-16 BE", LineEnd::CrLf,
         {{u"id"_qs, u"city"_qs, u"note"_qs}, {u"1"_qs, u"Zürich"_qs, u"fast, cheap"_qs},
          {u"2"_qs, u"São Paulo"_qs, u"ok"_qs}, {u"3"_qs, u"東京"_qs, u"say \"hi\""_qs}},
         3, 3},
        {"utf16-le-nobom.csv", S::Sniff, nullptr, ';', "UTF-16 LE", LineEnd::CrLf,
         {{u"Artikel"_qs, u"Preis"_qs, u"Lager"_qs}, {u"Äpfel"_qs, u"1,99"_qs, u"ja"_qs},
          {u"Birnen"_qs, u"2,49"_qs, u"nein"_qs}, {u"Kürbis"_qs, u"3,10"_qs, u"ja"_qs}},
         1, 1},
        {"utf16-be-nobom.csv", S::Sniff, nullptr, ';', "UTF-16 BE", LineEnd::Lf,
         {{u"Artikel"_qs, u"Preis"_qs, u"Lager"_qs}, {u"Äpfel"_qs, u"1,99"_qs, u"ja"_qs},
          {u"Birnen"_qs, u"2,49"_qs, u"nein"_qs}, {u"Kürbis"_qs, u"3,10"_qs, u"ja"_qs}},
         3, 3},
        {"utf8-bom.csv", S::Sniff, nullptr, ',', "UTF-8 BOM", LineEnd::CrLf,
         {{u"Größe"_qs, u"Farbe"_qs, u"Menge"_qs}, {u"XL"_qs, u"grün"_qs, u"3"_qs},
          {u"M"_qs, u"blau, hell"_qs, u"12"_qs}, {u"S"_qs, u"rot"_qs, u"0"_qs}},
         0, 0},
        // Read as today: not UTF-8, so shown as Windows-1252, bytes kept.
        {"windows-1252.csv", S::Sniff, nullptr, ';', "Windows-1252", LineEnd::CrLf,
         {{u"Kunde"_qs, u"Straße"_qs, u"Ort"_qs}, {u"Renée"_qs, u"Hauptstraße 5"_qs, u"Saint-Étienne"_qs},
          {u"Dvorak"_qs, u"Nabreži 2"_qs, u"Brno"_qs}, {u"Smith"_qs, u"Main St; 4"_qs, u"€ zone"_qs}},
         1, 1},
        // The same file reopened as Windows-1252.
        {"windows-1252.csv", S::Sniff, "windows-1252", ';', "windows-1252", LineEnd::CrLf,
         {{u"Kunde"_qs, u"Straße"_qs, u"Ort"_qs}, {u"Renée"_qs, u"Hauptstraße 5"_qs, u"Saint-Étienne"_qs},
          {u"Dvorak"_qs, u"Nabreži 2"_qs, u"Brno"_qs}, {u"Smith"_qs, u"Main St; 4"_qs, u"€ zone"_qs}},
         3, 3},
        {"shift-jis.csv", S::Sniff, "Shift_JIS", ',', "Shift_JIS", LineEnd::CrLf,
         {{u"商品"_qs, u"価格"_qs, u"在庫"_qs}, {u"りんご"_qs, u"120"_qs, u"あり"_qs},
          {u"みかん"_qs, u"80"_qs, u"なし"_qs}, {u"ぶどう"_qs, u"300"_qs, u"あり"_qs}},
         2, 2},
        {"unix-lf.csv", S::Sniff, nullptr, ',', "UTF-8", LineEnd::Lf,
         {{u"host"_qs, u"port"_qs, u"user"_qs}, {u"alpha.example.org"_qs, u"22"_qs, u"root"_qs},
          {u"beta.example.org"_qs, u"2222"_qs, u"deploy"_qs}, {}, {u"gamma.example.org"_qs, u"443"_qs, u"web"_qs}},
         4, 4},
        {"classic-mac-cr.csv", S::Sniff, nullptr, ';', "UTF-8", LineEnd::Cr,
         {{u"Title"_qs, u"Year"_qs, u"Rating"_qs}, {u"Casablanca"_qs, u"1942"_qs, u"8.5"_qs},
          {u"Vertigo"_qs, u"1958"_qs, u"8.3"_qs}, {u"Alien"_qs, u"1979"_qs, u"8.5"_qs}},
         2, 2},
        {"windows-crlf.csv", S::Sniff, nullptr, ',', "UTF-8", LineEnd::CrLf,
         {{u"Date"_qs, u"Amount"_qs, u"Payee"_qs}, {u"2024-01-03"_qs, u"-42.10"_qs, u"Grocer"_qs},
          {u"2024-01-04"_qs, u"1500.00"_qs, u"Salary"_qs}, {u"2024-01-05"_qs, u"-9.99"_qs, u"Stream"_qs}},
         1, 1},
        {"all-quoted.csv", S::Sniff, nullptr, ',', "UTF-8", LineEnd::CrLf,
         {{u"id"_qs, u"name"_qs, u"comment"_qs}, {u"1"_qs, u"Smith, John"_qs, u"He said \"no\""_qs},
          {u"2"_qs, u"Doe, Jane"_qs, u"line one\r\nline two"_qs}, {u"3"_qs, QString(), u"plain"_qs}},
         3, 4},
        // Short rows, a final separator, text after a closing quote, an empty
        // line, a quoted empty last piece.
        {"ragged.csv", S::Sniff, nullptr, ',', "UTF-8", LineEnd::CrLf,
         {{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs}, {u"1"_qs, u"2"_qs}, {u"1"_qs, u"2"_qs, u"3"_qs},
          {u"xy"_qs, u"z"_qs}, {}, {u"5"_qs}, {u"1"_qs, QString()}},
         1, 1},
        {"no-final-eol.csv", S::Sniff, nullptr, ',', "UTF-8", LineEnd::CrLf,
         {{u"sku"_qs, u"qty"_qs}, {u"A-100"_qs, u"4"_qs}, {u"B-200"_qs, u"0"_qs}, {u"C-300"_qs, u"17"_qs}},
         1, 1},
        {"mixed-ends.csv", S::Sniff, nullptr, ',', "UTF-8", LineEnd::CrLf,
         {{u"k"_qs, u"v"_qs}, {u"one"_qs, u"1"_qs}, {u"two"_qs, u"2"_qs}, {u"three"_qs, u"3"_qs}},
         2, 2},
        {"tab-separated.tsv", S::Sniff, nullptr, '\t', "UTF-8", LineEnd::CrLf,
         {{u"country"_qs, u"capital"_qs, u"population"_qs}, {u"France"_qs, u"Paris"_qs, u"2,1 M"_qs},
          {u"Peru"_qs, u"Lima"_qs, u"10 M"_qs}, {u"Bosnia\tand Herzegovina"_qs, u"Sarajevo"_qs, u"0.3 M"_qs}},
         2, 2},
        {"pipe-separated.txt", S::Sniff, nullptr, '|', "UTF-8", LineEnd::Lf,
         {{u"ts"_qs, u"level"_qs, u"message"_qs}, {u"2024-05-01 10:00"_qs, u"INFO"_qs, u"started"_qs},
          {u"2024-05-01 10:02"_qs, u"WARN"_qs, u"disk | 91%"_qs}, {u"2024-05-01 10:05"_qs, u"INFO"_qs, u"stopped"_qs}},
         3, 3},
    };
    return cases;
}

class FileFormats : public ::testing::TestWithParam<FileCase>
{
protected:
    // Fills the grid and returns the format that was read. The checks are EXPECT because ASSERT
    // works only in functions returning void; after a failed read the caller goes on with a
    // default format and the failure is already recorded.
    LoadedFile load(StringGrid &grid)
    {
        const FileCase &c = GetParam();
        // Built in any case but passed on only when the case names an encoding, so an empty name
        // never reaches the reader.
        TextEncoding chosen{EncodingKind::Legacy, c.legacy ? QByteArray(c.legacy) : QByteArray()};
        Result<LoadedFile> loaded = readCsvFile(fixture(c.file), c.rule, nullptr, c.legacy ? &chosen : nullptr);
        EXPECT_TRUE(loaded.ok()) << loaded.error().toStdString();
        LoadedFile info;
        if (!loaded)
            return info;
        // The members are copied one by one because the table goes to the grid; the returned
        // LoadedFile therefore carries no table.
        info.separator = loaded->separator;
        info.encoding = loaded->encoding;
        info.lineEnd = loaded->lineEnd;
        EXPECT_TRUE(csvtogrid(grid, std::move(loaded->table)));
        return info;
    }
    // A member of the fixture, which is made anew for each test, so the out.csv of one test is
    // never seen by another.
    QTemporaryDir dir;
};

TEST_P(FileFormats, ReadsToTheExpectedCells)
{
    const FileCase &c = GetParam();
    StringGrid grid;
    const LoadedFile info = load(grid);
    EXPECT_EQ(info.separator, c.separator);
    EXPECT_EQ(textencoding::displayName(info.encoding), QString::fromLatin1(c.encodingName));
    EXPECT_EQ(info.lineEnd, c.lineEnd);
    // Has to stop the test when it fails, as the loop uses the grid's row numbers as indexes into
    // c.cells.
    ASSERT_EQ(grid.RowCount(), static_cast<int>(c.cells.size()));
    for (int r = 0; r < grid.RowCount(); ++r) {
        const auto &row = c.cells[static_cast<std::size_t>(r)];
        for (int col = 0; col < grid.ColCount(); ++col) {
            // In ragged.csv the header has four cells and the next row two, so columns 2 and 3 of
            // that row are compared with an empty string.
            const QString want = col < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(col)] : QString();
            EXPECT_EQ(textcodec::decodeCell(grid.cellView(col, r)), want) << "row " << r << " column " << col;
        }
    }
}

TEST_P(FileFormats, UntouchedSaveGivesTheSameBytes)
{
    const FileCase &c = GetParam();
    StringGrid grid;
    const LoadedFile info = load(grid);
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    const CsvFormat format{info.separator, info.encoding, info.lineEnd};
    // An empty error text means success; comparing the text itself makes a failure print the
    // reason.
    ASSERT_EQ(saveCsvFile(grid, out, format).error(), QString());
    EXPECT_EQ(slurp(out), slurp(fixture(c.file)));

    // Rows moved by a sort are still untouched: the sorted file holds the same lines.
    sortgrid(grid, 0, CellCollator());
    ASSERT_EQ(saveCsvFile(grid, out, format).error(), QString());
    // The order of the lines depends on the sort, so only the set of lines is compared, with both
    // lists sorted the same way.
    QStringList before = textLines(slurp(fixture(c.file)), info.encoding);
    QStringList after = textLines(slurp(out), info.encoding);
    // A null QString equals an empty one, so this drops all empty lines. They have to go because a
    // last line without an end, as in no-final-eol.csv, gets one when it moves up, which changes
    // the number of empty strings the split gives.
    before.removeAll(QString());
    after.removeAll(QString());
    before.sort();
    after.sort();
    EXPECT_EQ(after, before);
}

TEST_P(FileFormats, OneEditChangesOnlyItsLine)
{
    const FileCase &c = GetParam();
    StringGrid grid;
    const LoadedFile info = load(grid);
    // The column comes first, then the row. The text is plain ASCII, so each encoding in the table
    // can hold it.
    grid.setCells(0, c.editRow, QByteArray("edited"));
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    ASSERT_EQ(saveCsvFile(grid, out, CsvFormat{info.separator, info.encoding, info.lineEnd}).error(), QString());
    const QStringList before = textLines(slurp(fixture(c.file)), info.encoding);
    const QStringList after = textLines(slurp(out), info.encoding);
    // Guards the indexing below, and fails if the edit added or lost a line end anywhere.
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < before.size(); ++i) {
        // Only the start of the edited line is checked, since that row is written anew and need
        // not keep its old quoting. Each other line has to match in full.
        if (i == c.editLine)
            EXPECT_TRUE(after[i].startsWith(QLatin1String("edited"))) << after[i].toStdString();
        else
            EXPECT_EQ(after[i], before[i]) << "line " << i;
    }
}

// Runs each test of the fixture once for every entry; the lambda makes the readable part of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Fixtures, FileFormats, ::testing::ValuesIn(fileCases()),
                         [](const ::testing::TestParamInfo<FileCase> &info) {
                             std::string name = info.param.file;
                             // The names must be unique, and windows-1252.csv is listed twice. The
                             // suffix tells them apart: windows_1252_csv and
                             // windows_1252_csv_as_windows_1252.
                             if (info.param.legacy)
                                 name += std::string("_as_") + info.param.legacy;
                             // GoogleTest takes only letters, digits and underscores here. The
                             // cast matters because std::isalnum is undefined for negative values,
                             // which a plain char can have.
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace

namespace {

// The file's format; its table goes into the grid.
Result<LoadedFile> loadInto(StringGrid &grid, const char *file, const TextEncoding *encoding = nullptr)
{
    Result<LoadedFile> loaded = readCsvFile(fixture(file), SeparatorRule::Sniff, nullptr, encoding);
    if (loaded)
        csvtogrid(grid, std::move(loaded->table));
    // After a successful load the table has moved into the grid, so callers may use only the
    // separator, encoding and line end of the result.
    return loaded;
}

TEST(LegacySave, UnrepresentableCharacterWritesNothingUntilSubstitutionIsAllowed)
{
    const TextEncoding sjis{EncodingKind::Legacy, "Shift_JIS"};
    StringGrid grid;
    const Result<LoadedFile> info = loadInto(grid, "shift-jis.csv", &sjis);
    ASSERT_TRUE(info.ok());
    // The four bytes are one character in UTF-8, and Shift_JIS has no code for it. The cell held
    // "120" before, so the rest of its text is unchanged.
    grid.setCells(1, 1, QByteArray("\xF0\x9F\x8D\x8E 120")); // a pineapple sign
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    // A file has to be there already, so that the refused save can be shown to leave its bytes
    // alone instead of emptying or replacing it.
    QFile::copy(fixture("shift-jis.csv"), out);
    const CsvFormat format{info->separator, info->encoding, info->lineEnd};

    const Result<void> refused = saveCsvFile(grid, out, format, false);
    EXPECT_EQ(refused.fault(), Fault::CannotEncode);
    EXPECT_FALSE(refused.error().isEmpty());
    EXPECT_EQ(slurp(out), slurp(fixture("shift-jis.csv"))) << "the previous file stays";

    const Result<void> substituted = saveCsvFile(grid, out, format, true);
    EXPECT_EQ(substituted.error(), QString());
    // One question mark stands for the whole character, not one for each of its four bytes. Apart
    // from it the file must equal the fixture, the other cells of the edited row included.
    QByteArray expected = slurp(fixture("shift-jis.csv"));
    expected.replace(QByteArray("120"), QByteArray("? 120"));
    EXPECT_EQ(slurp(out), expected);
}

// Asking for another separator, line end or encoding rewrites every row in it.
TEST(ChangedFormat, EveryRowFollowsTheNewFormat)
{
    struct Case {
        const char *file;
        CsvFormat format;
        // Left empty where the test looks for parts of the decoded text instead of comparing all
        // the bytes.
        QByteArray expected;
    };
    // The new line end applies between rows only: the CRLF inside the cell "line one\r\nline two"
    // stays although the rows now end in LF. An empty row stays a bare line end, without
    // separators, and the last row gets an end even if the input had none, as "C-300|17\r" shows.
    const Case cases[] = {
        {"unix-lf.csv", {',', {}, LineEnd::CrLf},
         "host,port,user\r\nalpha.example.org,22,root\r\nbeta.example.org,2222,deploy\r\n\r\n"
         "gamma.example.org,443,web\r\n"},
        {"all-quoted.csv", {';', {}, LineEnd::Lf},
         "id;name;comment\n1;\"Smith, John\";\"He said \"\"no\"\"\"\n2;\"Doe, Jane\";\"line one\r\nline two\"\n"
         "3;;plain\n"},
        {"no-final-eol.csv", {'|', {}, LineEnd::Cr}, "sku|qty\rA-100|4\rB-200|0\rC-300|17\r"},
        {"windows-crlf.csv", {',', {EncodingKind::Utf16LE, {}}, LineEnd::CrLf},
         QByteArray("\xFF\xFE", 2)
             + QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(
                 u"Date,Amount,Payee\r\n2024-01-03,-42.10,Grocer\r\n2024-01-04,1500.00,Salary\r\n"
                 u"2024-01-05,-9.99,Stream\r\n"_qs))},
        // A cell that is not UTF-8 is taken as Windows-1252 on the way to UTF-16.
        {"windows-1252.csv", {';', {EncodingKind::Utf16BE, {}}, LineEnd::Lf}, {}},
    };
    for (const Case &c : cases) {
        StringGrid grid;
        ASSERT_TRUE(loadInto(grid, c.file).ok());
        const QByteArray written = gridtocsv(grid, c.format);
        if (c.expected.isEmpty()) {
            // Finding the euro sign proves the code page: in Windows-1252 it is the single byte
            // 80, which Latin-1 would turn into a control character.
            const QString text = QStringDecoder(QStringDecoder::Utf16BE).decode(written);
            EXPECT_TRUE(text.contains(u"Renée;\"Hauptstraße 5\";Saint-Étienne\n"_qs)) << c.file;
            EXPECT_TRUE(text.contains(u"€ zone"_qs)) << c.file;
        } else {
            EXPECT_EQ(written, c.expected) << c.file;
        }
    }
}

} // namespace

namespace {

// Big enough to be parsed on two threads: rows kept as copies, decoded rows
// and the row where the halves meet must all come back as they were.
TEST(UntouchedRows, ALargeMixedFileComesBackByteForByte)
{
    // Rows with all three line ends, doubled quotes, text after a closing quote and a break inside
    // quotes. No piece may start with LF, or the piece ending in CR could run together with it
    // into a single CRLF.
    const QByteArray pieces[] = {
        "plain,row,3\r\n", "\"quoted\",\"with \"\"q\"\"\",x\n", "\"tail\"after,y\r\n", "a,\"\"\r\n",
        "\"multi\r\nline\",z\r", "\r\n", "ragged\n", "sep,at,end,\r\n",
    };
    QByteArray text;
    // The i / 3 term shifts the pattern every third row, so the pieces do not simply repeat in a
    // cycle of eight: i = 0 to 4 picks pieces 0, 7, 6, 6 and 5.
    for (int i = 0; text.size() < (9 << 20); ++i)
        text += pieces[(i * 7 + i / 3) % std::size(pieces)];
    text += "last,without,end";
    StringGrid grid;
    ASSERT_TRUE(csvtogrid(grid, text, ','));
    EXPECT_TRUE(gridtocsv(grid, ',') == text);

    // The same after the rows were reversed, row by row.
    std::vector<int> order(static_cast<std::size_t>(grid.RowCount()));
    for (int i = 0; i < grid.RowCount(); ++i)
        order[static_cast<std::size_t>(i)] = grid.RowCount() - 1 - i;
    // Entry i of order is the old number of the row that ends up at place i.
    grid.permuteRows(0, order);
    const QByteArray reversed = gridtocsv(grid, ',');
    EXPECT_TRUE(reversed.startsWith("last,without,end\r\n"));
    // The only growth is the CRLF given to the old last row, now the first. The other rows keep
    // their own line ends, the new last row among them.
    EXPECT_EQ(reversed.size(), text.size() + 2);
}

// Rows moved by a sort come back as they were read, in their new order: in
// stretches that stay together, one by one where the order is broken up, and
// across the blocks the writer formats apart. The last line, which has no line
// end, gets one once rows follow it.
TEST(UntouchedRows, MovedRowsComeBackAsReadInTheirNewOrder)
{
    const QByteArray pieces[] = {
        "plain,row,3\r\n", "\"quoted\",\"with \"\"q\"\"\",x\n", "\"tail\"after,y\r\n", "a,\"\"\r\n",
        "\"multi\r\nline\",z\r", "\r\n", "ragged\n", "sep,at,end,\r\n", "x,\"\"\r\n",
    };
    std::vector<QByteArray> lines;
    QByteArray text;
    for (int i = 0; i < 50000; ++i) {
        // The number in front makes each row unique, so a row written in the wrong place cannot
        // pass for another with the same piece.
        lines.push_back(QByteArray::number(i) + ',' + pieces[(i * 7 + i / 3) % std::size(pieces)]);
        text += lines.back();
    }
    lines.push_back("last,without,end");
    text += lines.back();
    StringGrid grid;
    ASSERT_TRUE(csvtogrid(grid, text, ','));
    // From here on, row i of the grid is taken to be lines[i]. That holds only if the breaks
    // inside quotes did not split a row.
    ASSERT_EQ(grid.RowCount(), static_cast<int>(lines.size()));

    // Stretches of 1 to 400 rows, taken from all over, some of them reversed.
    std::vector<int> order;
    std::vector<std::pair<int, int>> stretches;
    // In the step, at moves on by the old n before n changes. The lengths start 1, 38, 204, 331,
    // and the last stretch is cut so that it ends with the grid's last row.
    for (int at = 0, n = 1; at < grid.RowCount(); at += n, n = n * 37 % 401 + 1)
        stretches.push_back({at, std::min(n, grid.RowCount() - at)});
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        // As 61 is prime, i * 61 modulo the count visits each stretch exactly once, provided the
        // count is not a multiple of 61. Keep that in mind when changing the number of rows or the
        // lengths.
        const auto [at, n] = stretches[(i * 61) % stretches.size()];
        // Every third stretch taken runs backwards: one of 38 rows starting at row 1 gives 38
        // first and 1 last.
        for (int k = 0; k < n; ++k)
            order.push_back(i % 3 == 0 ? at + n - 1 - k : at + k);
    }
    // The order has to name each row once, so a total that differs from the number of lines means
    // the stretches were picked wrongly.
    ASSERT_EQ(order.size(), lines.size());
    grid.permuteRows(0, order);
    QByteArray expected;
    for (std::size_t i = 0; i < order.size(); ++i) {
        expected += lines[static_cast<std::size_t>(order[i])];
        // Only the row that was last in the input lacks a line end, and it needs one only if
        // another row now follows.
        if (order[i] == grid.RowCount() - 1 && i + 1 < order.size())
            expected += "\r\n";
    }
    EXPECT_TRUE(gridtocsv(grid, ',') == expected);
}

} // namespace

namespace {

// Another number of columns means every row is written in full; a deleted
// row leaves the rest untouched.
TEST(ChangedFormat, ColumnCountChangeRewritesAndDeleteKeepsRows)
{
    StringGrid grid;
    ASSERT_TRUE(loadInto(grid, "ragged.csv").ok());
    // Takes out the row "1,2". The others come back as read, with the final separator of "1,2,3,"
    // and the quotes of "x"y still in place.
    grid.deleteRowShift(1);
    EXPECT_EQ(gridtocsv(grid, ','), QByteArray("a,b,c,d\r\n1,2,3,\r\n\"x\"y,z\r\n\r\n5\r\n1,\"\",\r\n"));
    // The header has four cells, so this cuts off its d, and rows that were kept as read until now
    // have to be written from their cells.
    grid.setColCount(3);
    // Rows are now filled up to three cells: the empty line becomes ",," and 5 becomes "5,,". The
    // quotes around x are gone because only the cell's text, xy, is written.
    EXPECT_EQ(gridtocsv(grid, ','), QByteArray("a,b,c\r\n1,2,3\r\nxy,z,\r\n,,\r\n5,,\r\n1,,\r\n"));
}

} // namespace
