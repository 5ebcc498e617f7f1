#include "table/cellcollator.h"
#include "table/csvfile.h"
#include "table/parsedtable.h"
#include "table/sortgrid.h"
#include "table/stringgrid.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

namespace {

using Table = QList<QList<QByteArray>>;

Table contents(const StringGrid &g)
{
    Table t;
    for (int r = 0; r < g.RowCount(); ++r)
        t.append(g.Rows(r));
    return t;
}

Table read(const QByteArray &text, char sep)
{
    StringGrid g;
    EXPECT_TRUE(csvtogrid(g, text, sep));
    return contents(g);
}

struct ReadCase {
    const char *name;
    QByteArray text;
    char sep;
    Table expected;
};

class CsvRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CsvRead, GivesTheExpectedCells)
{
    const ReadCase &c = GetParam();
    EXPECT_EQ(read(c.text, c.sep), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvRead,
    ::testing::Values(
        ReadCase{"plain", "a,b,c\r\n", ',', {{"a", "b", "c"}}},
        ReadCase{"trailingSeparatorDropped", "a,b,\r\n", ',', {{"a", "b"}}},
        ReadCase{"innerEmptyKept", "a,,b\r\n", ',', {{"a", "", "b"}}},
        ReadCase{"loneSeparator", ",\r\nx,y\r\n", ',', {{"", ""}, {"x", "y"}}},
        ReadCase{"otherSeparatorIsData", "a;b\r\n", ',', {{"a;b"}}},
        ReadCase{"semicolon", "a,b;c\r\n", ';', {{"a,b", "c"}}},
        ReadCase{"shortLinesPadded", "1,2,3\r\n4\r\n5,6\r\n", ',', {{"1", "2", "3"}, {"4", "", ""}, {"5", "6", ""}}},
        ReadCase{"emptyLineIsEmptyRow", "a\r\n\r\nb\r\n", ',', {{"a"}, {""}, {"b"}}},
        ReadCase{"noFinalBreak", "a\nb", ',', {{"a"}, {"b"}}},
        ReadCase{"lfThenCrIsTwoBreaks", "a\n\rb", ',', {{"a"}, {""}, {"b"}}},
        ReadCase{"loneCr", "a\rb\r", ',', {{"a"}, {"b"}}},
        ReadCase{"quotedSeparator", "\"Smith, John\",42\r\n", ',', {{"Smith, John", "42"}}},
        ReadCase{"doubledQuotes", "\"a \"\"b\"\"\"\r\n", ',', {{"a \"b\""}}},
        ReadCase{"quotedLineBreak", "\"x\r\ny\",z\r\nnext\r\n", ',', {{"x\r\ny", "z"}, {"next", ""}}},
        ReadCase{"quoteInsideUnquotedIsData", "He said \"hi\",x\r\n", ',', {{"He said \"hi\"", "x"}}},
        ReadCase{"textAfterClosingQuoteKept", "\"ab\"cd,e\r\n", ',', {{"abcd", "e"}}},
        ReadCase{"unterminatedQuoteKeepsLines", "a,b\r\n\"open,c\r\nd,e\r\n", ',',
                 {{"a", "b"}, {"\"open", "c"}, {"d", "e"}}},
        ReadCase{"quotedEmptyLastFieldDropped", "a,\"\"\r\n", ',', {{"a"}}},
        ReadCase{"nulIsData", QByteArray("a\0b,c\r\n", 7), ',', {{QByteArray("a\0b", 3), "c"}}},
        ReadCase{"bomStaysInFirstCell", "\xEF\xBB\xBFh,i\r\n", ',', {{"\xEF\xBB\xBFh", "i"}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CsvRead, EmptyTextLeavesTheTableAsItWas)
{
    StringGrid g;
    g.setCells(1, 1, "keep");
    EXPECT_FALSE(csvtogrid(g, QByteArray(), ','));
    EXPECT_EQ(g.ColCount(), 6);
    EXPECT_EQ(g.Cells(1, 1), QByteArray("keep"));
}

TEST(CsvRead, LoadErasesHiddenTextOfThePreviousDocument)
{
    StringGrid g;
    g.setCells(5, 20, "old");
    ASSERT_TRUE(csvtogrid(g, "a\r\n", ','));
    g.setColCount(6);
    g.setRowCount(24);
    EXPECT_EQ(g.Cells(5, 20), QByteArray());
}

TEST(CsvRead, ColumnWidthsGrowForLongFieldsOnly)
{
    StringGrid g;
    g.setColWidths(0, 40);
    const QByteArray twenty(20, 'x');
    ASSERT_TRUE(csvtogrid(g, "abc," + twenty + ",\xC3\xA9\xC3\xA9\r\n", ','));
    EXPECT_EQ(g.ColWidths(0), 40) << "column 0 keeps its width when the field asks less";
    EXPECT_EQ(g.ColWidths(1), 110);
    EXPECT_EQ(g.ColWidths(2), 100);
    // Characters, not bytes: 19 two-byte letters ask for 5 * 20 + 5.
    QByteArray accented;
    for (int i = 0; i < 19; ++i)
        accented += "\xC3\xA9";
    ASSERT_TRUE(csvtogrid(g, accented + "\r\n", ','));
    EXPECT_EQ(g.ColWidths(0), 105);
}

TEST(CsvRead, SingleLineDropsTheHeaderRow)
{
    StringGrid g;
    g.setFixedRows(1);
    ASSERT_TRUE(csvtogrid(g, "only\r\n", ','));
    EXPECT_EQ(g.FixedRows(), 0);
}

struct WriteCase {
    const char *name;
    QList<QByteArray> row;
    char sep;
    QByteArray line;
};

class CsvWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(CsvWrite, WritesTheExpectedLine)
{
    const WriteCase &c = GetParam();
    StringGrid g;
    g.setRowCount(1);
    g.setColCount(static_cast<int>(c.row.size()));
    for (int i = 0; i < c.row.size(); ++i)
        g.setCells(i, 0, c.row[i]);
    EXPECT_EQ(gridtocsv(g, c.sep), c.line + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvWrite,
    ::testing::Values(
        WriteCase{"plain", {"a", "b", "c"}, ',', "a,b,c"},
        WriteCase{"emptyTail", {"a", "", ""}, ',', "a,,"},
        WriteCase{"spaceWithSemicolon", {"New York", "10"}, ';', "\"New York\";10"},
        WriteCase{"spaceWithComma", {"New York", "10"}, ',', "New York,10"},
        WriteCase{"separatorInside", {"x;y", "z"}, ';', "\"x;y\";z"},
        WriteCase{"commaInside", {"x,y", "z"}, ',', "\"x,y\",z"},
        WriteCase{"quoteDoubled", {"say \"hi\""}, ',', "\"say \"\"hi\"\"\""},
        WriteCase{"lineBreak", {"a\nb", "c"}, ',', "\"a\nb\",c"},
        // Every separator the sniffing knows or will know is quoted, so the
        // saved file reopens with the separator it was written with.
        WriteCase{"semicolonWithComma", {"a;b", "c"}, ',', "\"a;b\",c"},
        WriteCase{"commaWithSemicolon", {"a,b", "c"}, ';', "\"a,b\";c"},
        WriteCase{"tab", {"a\tb", "c"}, ',', "\"a\tb\",c"},
        WriteCase{"bar", {"a|b", "c"}, ';', "\"a|b\";c"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CsvWrite, DefaultTableIsTwentyFourLinesOfFiveCommas)
{
    StringGrid g;
    QByteArray expected;
    for (int i = 0; i < 24; ++i)
        expected += ",,,,,\r\n";
    EXPECT_EQ(gridtocsv(g, ','), expected);
}

// Any table written and read back is the same table, with either separator,
// as long as some row holds text in the last column; and the separator the
// file is sniffed with is the one it was written with.
TEST(CsvRoundTrip, RandomTablesSurvive)
{
    const QByteArray alphabet("ab ,;\"\r\n\t\x01\xC3\xA9\xE9x\0", 15);
    QRandomGenerator rng(4180);
    for (int round = 0; round < 300; ++round) {
        const char sep = round % 2 ? ';' : ',';
        StringGrid g;
        const int cols = 1 + rng.bounded(5);
        const int rows = 1 + rng.bounded(6);
        g.setColCount(cols);
        g.setRowCount(rows);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                QByteArray cell;
                const int len = rng.bounded(5);
                for (int i = 0; i < len; ++i)
                    cell += alphabet[rng.bounded(alphabet.size())];
                g.setCells(c, r, cell);
            }
        }
        g.setCells(cols - 1, 0, "last");
        const QByteArray written = gridtocsv(g, sep);
        StringGrid back;
        ASSERT_TRUE(csvtogrid(back, written, sep));
        ASSERT_EQ(contents(back), contents(g)) << "round " << round << ": " << written.toStdString();
        if (cols > 1) {
            ASSERT_EQ(sniffSeparator(written), sep) << "round " << round << ": " << written.toStdString();
        }
        EXPECT_EQ(gridtocsv(back, sep), written) << "a second save is byte for byte the same";
    }
}

// The parser splits big texts between two threads at a guessed line start;
// a quoted field spanning that point must not fool it.
TEST(CsvParallel, QuotedFieldAcrossTheSplitPoint)
{
    QByteArray head;
    while (head.size() < (9 << 20) / 2 - 100)
        head += "1,plain,\"q,\"\"x\"\"\",tail\r\n";
    QByteArray text = head + "2,\"spans\r\n";
    const qsizetype before = text.size();
    while (text.size() < before + 400)
        text += "inside\r\n";
    text += "end\",z\r\n";
    while (text.size() < (9 << 20))
        text += "3,after,\"a\"\"b\",c\r\n";
    const Table t = read(text, ',');
    const int spanning = static_cast<int>(head.count("\r\n"));
    ASSERT_GT(t.size(), spanning + 1);
    EXPECT_EQ(t[0], (QList<QByteArray>{"1", "plain", "q,\"x\"", "tail"}));
    EXPECT_TRUE(t[spanning][1].startsWith("spans\r\ninside")) << t[spanning][1].left(40).toStdString();
    EXPECT_TRUE(t[spanning][1].endsWith("end"));
    EXPECT_EQ(t[spanning + 1], (QList<QByteArray>{"3", "after", "a\"b", "c"}));
    EXPECT_EQ(t.back(), (QList<QByteArray>{"3", "after", "a\"b", "c"}));
}

TEST(CsvParallel, LargeTextMatchesLineByLineExpectation)
{
    QByteArray text;
    int lines = 0;
    while (text.size() < (10 << 20)) {
        text += QByteArray::number(lines) + ",\"w " + QByteArray::number(lines % 7) + "\",x\r\n";
        ++lines;
    }
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, text, ','));
    ASSERT_EQ(g.RowCount(), lines);
    for (int r : {0, lines / 2 - 1, lines / 2, lines / 2 + 1, lines - 1}) {
        EXPECT_EQ(g.Cells(0, r), QByteArray::number(r));
        EXPECT_EQ(g.Cells(1, r), "w " + QByteArray::number(r % 7));
    }
}

// Untouched rows are written as read; once the table is rewritten (here one
// column wider), a row copied whole from the loaded file is quoted like any
// other when one of its fields holds another separator.
TEST(CsvRoundTrip, RowsKeptAsReadAreQuotedForTheOtherSeparator)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "x,y;z\r\nplain;row\r\n", ';'));
    EXPECT_EQ(gridtocsv(g, ';'), QByteArray("x,y;z\r\nplain;row\r\n"));
    g.setColCount(3);
    EXPECT_EQ(gridtocsv(g, ';'), QByteArray("\"x,y\";z;\r\nplain;row;\r\n"));
}

// A quote still open at the end of the file is read as data, but only because
// no quote follows it. Copied as read in front of a row that now holds a quote
// (an edit, or a row moved below it), it would swallow that row on reopening.
TEST(CsvRoundTrip, UnclosedQuoteKeptAsReadDoesNotSwallowTheRowsAfterIt)
{
    const struct {
        const char *name;
        void (*change)(StringGrid &);
    } cases[] = {
        {"a later row edited", [](StringGrid &g) { g.setCells(0, 2, "say \"hi\""); }},
        {"a quoted row moved below it", [](StringGrid &g) { g.permuteRows(0, {1, 0, 2}); }},
    };
    for (const auto &c : cases) {
        StringGrid g;
        ASSERT_TRUE(csvtogrid(g, "\"q\";x\r\n\"open;y\r\nlast\r\n", ';'));
        ASSERT_EQ(g.Cells(0, 1), "\"open");
        c.change(g);
        const Table expected = contents(g);
        const QByteArray saved = gridtocsv(g, ';');
        EXPECT_EQ(read(saved, ';'), expected) << c.name << ": " << saved.toStdString();
    }
}

struct SniffCase {
    QByteArray text;
    char expected;
};

TEST(Sniff, FirstSeparatorOutsideQuotesWins)
{
    const SniffCase cases[] = {
        {"a;b,c", ';'}, {"a,b;c", ','}, {"a;b", ';'}, {"a,b", ','}, {"abc", ';'}, {"", ';'},
        {"\"x,y\";z", ';'}, {"\"x;y\",z", ','}, {"\"a\"\"b,c\"\r\nd;e", ';'},
        {"\"unterminated,x", ','},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sniffSeparator(c.text), c.expected) << c.text.toStdString();
}

// A long single-column text is looked at in halves on both cores: what
// stands in either half, and where a line starts, still decides.
TEST(Sniff, LongSingleColumnTextsAreDecidedByWhatEitherHalfHolds)
{
    QByteArray column;
    while (column.size() < (40 << 20))
        column += "123456\r\n";
    const struct {
        qsizetype at;
        QByteArray piece;
        char expected;
    } cases[] = {
        {0, "", ';'},
        {5 << 20, "7,8\r\n", ','},
        {30 << 20, "7,8\r\n", ','},
        {30 << 20, "7|8\r\n9,0\r\n", ','},
        {30 << 20, "\"7,8\"\r\n", ';'},
        {30 << 20, "7\"8,9\"\r\n", ','},
        {5 << 20, "\"7;\r\n", ';'},
    };
    for (const auto &c : cases) {
        QByteArray text = column;
        text.insert(c.at / 8 * 8, c.piece);
        EXPECT_EQ(sniffSeparator(text), c.expected) << c.at << ": " << c.piece.toStdString();
    }
}

} // namespace

// Copied as read, a row with a quote left open at the end of the file met the
// quotes of a row written after it, and the two merged into one.
TEST(CsvRoundTrip, OpenQuoteRowKeptAsReadDoesNotMergeWithRowsWrittenAfterIt)
{
    const QByteArray file("a,\"b\r\nc,d\r\ne\"\"f,g\r\n");
    const struct {
        const char *name;
        void (*change)(StringGrid &);
    } cases[] = {
        {"nothing", [](StringGrid &) {}},
        {"row 2 typed into", [](StringGrid &g) { g.setCells(0, 1, "x,y"); }},
        {"a row with a quote added", [](StringGrid &g) {
             g.setRowCount(4);
             g.setCells(0, 3, "q\"q");
         }},
        {"the last rows swapped", [](StringGrid &g) { g.permuteRows(1, {1, 0}); }},
        {"the first row moved last", [](StringGrid &g) { g.permuteRows(0, {1, 2, 0}); }},
    };
    for (const auto &c : cases) {
        StringGrid g;
        ASSERT_TRUE(csvtogrid(g, file, ','));
        c.change(g);
        const Table expected = contents(g);
        const QByteArray saved = gridtocsv(g, ',');
        StringGrid back;
        ASSERT_TRUE(csvtogrid(back, saved, ','));
        EXPECT_EQ(contents(back), expected) << c.name << ": " << saved.toStdString();
        EXPECT_EQ(gridtocsv(back, ','), saved) << c.name;
    }
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, file, ','));
    EXPECT_EQ(gridtocsv(g, ','), file);
}

// With the first row deleted, a row kept as read led with a bare ';' and the
// file reopened as ';'-separated.
TEST(CsvRoundTrip, LeadingRowKeptAsReadIsRewrittenWhenItWouldSniffOtherwise)
{
    const struct {
        QByteArray file;
        char sep;
        QByteArray saved;
    } cases[] = {
        {"x,y\r\na;b,c\r\nd,e\r\n", ',', "\"a;b\",c\r\nd,e\r\n"},
        {"x;y\r\na,b;c\r\nd;e\r\n", ';', "\"a,b\";c\r\nd;e\r\n"},
        {"x,y\r\nab,c\r\nd;e,f\r\n", ',', "ab,c\r\nd;e,f\r\n"}, // decided by the row before
        {"x,y\r\nsingle\r\nd;e,f\r\n", ',', "single\r\n\"d;e\",f\r\n"},
    };
    for (const auto &c : cases) {
        StringGrid g;
        ASSERT_TRUE(csvtogrid(g, c.file, c.sep));
        g.removeRows(0, 1);
        const QByteArray saved = gridtocsv(g, c.sep);
        EXPECT_EQ(saved, c.saved) << c.file.toStdString();
        EXPECT_EQ(sniffSeparator(saved), c.sep) << c.file.toStdString();
    }
}

// An undo put back the row's cells but left it edited, so it was written anew:
// quotes dropped, its own line end replaced.
TEST(CsvRoundTrip, RowWhoseCellsAreBackToTheFileIsWrittenAsRead)
{
    const QByteArray file("a,\"b\"\nc,d\r\ne,f\r\n");
    const struct {
        const char *name;
        void (*change)(StringGrid &);
    } cases[] = {
        {"typed and typed back", [](StringGrid &g) {
             g.setCells(1, 0, "x");
             g.setCells(1, 0, "b");
         }},
        {"cleared and put back", [](StringGrid &g) {
             const StringGrid::PackedCells before = g.block(0, 2, {0, 1});
             g.setBlock(0, 2, {0, 1}, std::vector<QByteArray>());
             g.setBlock(0, 2, {0, 1}, before);
         }},
        {"row cleared and put back", [](StringGrid &g) {
             g.clearRow(0);
             g.setCells(0, 0, "a");
             g.setCells(1, 0, "b");
         }},
        {"a row copied over and back", [](StringGrid &g) {
             g.assignRow(0, 2);
             g.setCells(0, 0, "a");
             g.setCells(1, 0, "b");
         }},
    };
    for (const auto &c : cases) {
        StringGrid g;
        ASSERT_TRUE(csvtogrid(g, file, ','));
        c.change(g);
        std::uint64_t physical = 0;
        EXPECT_TRUE(g.untouchedRow(0, &physical)) << c.name;
        EXPECT_EQ(gridtocsv(g, ','), file) << c.name;
    }
}

// A row that ends in a lone CR, written before an empty row of an LF line,
// read back as one CR LF line end: the empty row was lost.
TEST(CsvRoundTrip, LoneCrRowBeforeAnEmptyLfRowKeepsBothRows)
{
    const struct {
        const char *name;
        QByteArray file;
        void (*change)(StringGrid &);
    } cases[] = {
        {"the row between deleted", "a\rb\r\n\nc\r\n", [](StringGrid &g) { g.removeRows(1, 1); }},
        {"rows moved", "\nb\r\na\rc\r\n", [](StringGrid &g) { g.permuteRows(0, {2, 0, 1}); }},
        {"an empty row inserted", "a\rb\nc\n", [](StringGrid &g) { g.insertRows(1, 1); }},
    };
    for (const auto &c : cases) {
        StringGrid g;
        ASSERT_TRUE(csvtogrid(g, c.file, ','));
        c.change(g);
        const Table expected = contents(g);
        const QByteArray saved = gridtocsv(g, keptFormat(g, ','));
        StringGrid back;
        ASSERT_TRUE(csvtogrid(back, saved, ','));
        EXPECT_EQ(contents(back), expected) << c.name << ": " << saved.toStdString();
        EXPECT_EQ(gridtocsv(back, keptFormat(back, ',')), saved) << c.name;
    }
}

// Rows moved while columns were hidden leave the hidden cells where they
// were; shown again, such a row was still copied as its file row.
TEST(CsvRoundTrip, RowsMovedWithHiddenColumnsAreNotCopiedAsRead)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, ",b,,c\ndw", ','));
    g.setColCount(1);
    g.permuteRows(0, {1, 0});
    g.setColCount(4);
    const Table expected = contents(g);
    ASSERT_EQ(expected, Table({{"dw", "b", "", "c"}, {"", "", "", ""}}));
    for (const LineEnd lineEnd : {LineEnd::Lf, LineEnd::CrLf}) {
        CsvFormat format = keptFormat(g, ',');
        format.lineEnd = lineEnd;
        const QByteArray saved = gridtocsv(g, format);
        EXPECT_EQ(read(saved, ','), expected) << saved.toStdString();
    }
}

// In a '|' file whose rows moved, a last row holding ';' is written anew
// (quoted); the untouched row before it kept its open quote as read, and the
// new row's quotes closed it: two rows read back as one.
TEST(CsvRoundTrip, OpenQuoteRowBeforeARowWrittenForItsSeparatorStaysARow)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "x|y\n\"op\nc;d\n", '|'));
    g.deleteRowShift(0);
    const Table expected = contents(g);
    ASSERT_EQ(expected, Table({{"\"op", ""}, {"c;d", ""}}));
    const QByteArray saved = gridtocsv(g, keptFormat(g, '|'));
    StringGrid back;
    ASSERT_TRUE(csvtogrid(back, saved, '|'));
    ASSERT_EQ(back.RowCount(), 2) << saved.toStdString();
    EXPECT_EQ(back.Cells(0, 0), QByteArray("\"op"));
    EXPECT_EQ(back.Cells(0, 1), QByteArray("c;d"));
}

// A tab or '|' file kept rows that hold another separator bare; once rows
// were deleted or moved, the saved file could sniff as that separator.
TEST(CsvRoundTrip, TabAndPipeFilesKeepSniffingAsTheirSeparatorAfterRowsMove)
{
    const struct {
        const char *name;
        QByteArray file;
        char sep;
        void (*change)(StringGrid &);
        QByteArray saved;
    } cases[] = {
        {"tab, first row deleted", "x\ty\na,b\tc\n", '\t', [](StringGrid &g) { g.removeRows(0, 1); },
         "\"a,b\"\tc\n"},
        {"tab, still tab-shaped", "x\ty\na,b\tc\nd\te\n", '\t', [](StringGrid &g) { g.permuteRows(0, {1, 0, 2}); },
         "a,b\tc\nx\ty\nd\te\n"},
        {"tab, a ';' row moved first", "x\ty\nz\nb;c\td\n", '\t', [](StringGrid &g) { g.permuteRows(0, {2, 0, 1}); },
         "\"b;c\"\td\nx\ty\nz\n"},
        {"pipe, a tab row now first", "x|y\na\tb|c\nd|e\n", '|', [](StringGrid &g) { g.removeRows(0, 1); },
         "\"a\tb\"|c\nd|e\n"},
        {"pipe, row deleted after a ',' row", "a,b|c\nd|e\nf|g\n", '|', [](StringGrid &g) { g.removeRows(1, 1); },
         "\"a,b\"|c\nf|g\n"},
        {"pipe, a cell typed: rows stay as read", "a,b|c\nd|e\n", '|', [](StringGrid &g) { g.setCells(1, 1, "f"); },
         "a,b|c\nd|f\n"},
    };
    for (const auto &c : cases) {
        StringGrid g;
        ASSERT_TRUE(csvtogrid(g, c.file, c.sep)) << c.name;
        c.change(g);
        const Table expected = contents(g);
        const QByteArray saved = gridtocsv(g, c.sep);
        EXPECT_EQ(saved, c.saved) << c.name;
        EXPECT_EQ(read(saved, c.sep), expected) << c.name;
        if (sniffSeparator(c.file) == c.sep) {
            EXPECT_EQ(sniffSeparator(saved), c.sep) << c.name;
        }
    }
}

namespace {

// A file of one column is held without an index of each row's first cell;
// its rows must read, save and move exactly as any other file's.
TEST(CsvRoundTrip, OneColumnFileReadsAndSavesAsRead)
{
    const QByteArray text = "plain\r\n\"quoted\"\r\n\"say \"\"hi\"\"\"\r\n\"two\r\nlines\"\r\n \r\n\"open";
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, text, ','));
    ASSERT_TRUE(g.loadedTable()->segments.front().oneCellRows);
    EXPECT_EQ(contents(g), (Table{{"plain"}, {"quoted"}, {"say \"hi\""}, {"two\r\nlines"}, {" "}, {"\"open"}}));
    EXPECT_EQ(gridtocsv(g, ','), text);
    g.permuteRows(0, {5, 2, 0, 4, 3, 1});
    const Table moved = contents(g);
    EXPECT_EQ(read(gridtocsv(g, ','), ','), moved);
}

// The parse leaves out the index of first cells while every row holds one
// cell; a row of another count writes it out up to there. Every row must
// then read as its own fields, before that row and after it.
TEST(CsvRoundTrip, RowsBeforeTheFirstOfAnotherFieldCountKeepTheirFields)
{
    const struct {
        const char *name;
        QByteArray text;
        QList<QList<QByteArray>> rows;
    } cases[] = {
        {"one cell a row", "a\nb\nc", {{"a"}, {"b"}, {"c"}}},
        {"two fields first", "a,b\nc\nd\n", {{"a", "b"}, {"c"}, {"d"}}},
        {"two fields in the middle", "a\nb\nc,d\ne\n", {{"a"}, {"b"}, {"c", "d"}, {"e"}}},
        {"two fields last", "a\nb\nc,d", {{"a"}, {"b"}, {"c", "d"}}},
        {"an empty line", "a\n\nb\n", {{"a"}, {}, {"b"}}},
        {"an empty field, then the dropped last piece", "a\nb,,\nc\n", {{"a"}, {"b", ""}, {"c"}}},
    };
    for (const auto &c : cases) {
        StringGrid g;
        ASSERT_TRUE(csvtogrid(g, c.text, ',')) << c.name;
        const ParsedTable &t = *g.loadedTable();
        ASSERT_EQ(t.rowCount, static_cast<std::uint64_t>(c.rows.size())) << c.name;
        for (int r = 0; r < c.rows.size(); ++r) {
            QByteArrayView raw;
            int fields = -1;
            ASSERT_TRUE(t.rawRow(static_cast<std::uint64_t>(r), &raw, &fields)) << c.name;
            ASSERT_EQ(fields, c.rows[r].size()) << c.name << ", row " << r;
            for (int f = 0; f < fields; ++f)
                EXPECT_EQ(t.cell(static_cast<std::uint64_t>(r), f), c.rows[r][f]) << c.name << ", row " << r;
        }
        EXPECT_EQ(gridtocsv(g, ','), c.text) << c.name;
    }
}

// A big sorted table is gathered on several threads, each filling blocks in
// turn: the file must still hold the rows in the sorted order. Read on two
// threads, its halves may differ in whether a row of two fields gave them
// an index of first cells.
TEST(CsvRoundTrip, SortedSaveOfManyBlocksKeepsTheOrder)
{
    constexpr int kRows = 700'000;
    for (const int twoFields : {-1, kRows * 3 / 4}) {
        QList<QByteArray> lines;
        QByteArray text;
        for (int i = 0; i < kRows; ++i) {
            // Distinct keys in no order: an odd multiplier permutes 2^20.
            char key[16];
            std::snprintf(key, sizeof key, "%010u", static_cast<unsigned>((i * 2654435761u) & 0xFFFFF));
            lines.append(QByteArray(key) + (i == twoFields ? ",x\n" : "\n"));
            text += lines.back();
        }
        StringGrid g;
        ASSERT_TRUE(csvtogrid(g, text, ','));
        const ParsedTable &t = *g.loadedTable();
        ASSERT_GE(t.segments.size(), 2u);
        EXPECT_TRUE(t.segments.front().oneCellRows);
        EXPECT_EQ(t.segments.back().oneCellRows, twoFields < 0);
        sortgrid(g, 0, CellCollator());
        std::sort(lines.begin(), lines.end(), [](const QByteArray &a, const QByteArray &b) {
            return std::memcmp(a.constData(), b.constData(), 10) < 0;
        });
        const QByteArray saved = gridtocsv(g, ',');
        EXPECT_TRUE(saved == lines.join()) << "rows out of order, " << (twoFields < 0 ? "one field" : "a row of two");
    }
}

// Rows "N,<quoted field>" (N from number(i)) with fields of every length up
// to 70 bytes and a few longer, quotes in them at the start, at the end,
// around 16 and 32 bytes in and all over, some with line breaks: the writer
// copies them in chunks.
QByteArray quotedOfEveryLength(const std::function<QByteArray(int)> &number)
{
    QByteArray file;
    int i = 0;
    for (int length = 0; length <= 300; length += length < 70 ? 1 : 115) {
        for (const int at : {-1, 0, length - 1, 15, 16, 31, 32, -2}) {
            QByteArray text;
            for (int k = 0; k < length; ++k)
                text += k == at || (at == -2 && k % 5 == 0) ? '"' : k % 11 == 10 ? '\n' : char('a' + k % 26);
            file += number(i) + ",\"" + text.replace("\"", "\"\"") + (i % 2 ? "\"\r\n" : "\",\"\"\"\"\n");
            ++i;
        }
    }
    return file;
}

} // namespace

// Untouched rows with quoted fields go out re-quoted from their decoded text
// a stretch at a time; every kind of row around them must keep its bytes.
TEST(CsvRoundTrip, StretchesOfQuotedRowsSaveAsTheirOwnBytes)
{
    QByteArray many;
    for (int i = 0; i < 5000; ++i)
        many += i % 3 ? QByteArray("p,q\r\n") : "\"" + QByteArray::number(i) + "\"\"x\",\"\xC3\xA9\r\n\"\r\n";
    // Rows wider than the groups the writer walks their fields in, some empty.
    QByteArray wide;
    for (int r = 0; r < 40; ++r) {
        for (int c = 0; c < 150; ++c)
            wide += (c ? "," : "") + ((r * 7 + c) % 5 == 0 ? "\"" + QByteArray::number(c) + ",\"\"\"" : QByteArray(c % 4, 'x'));
        wide += r % 9 ? "\r\n" : "\r\n\r\n";
    }
    const struct {
        const char *name;
        QByteArray file;
    } cases[] = {
        {"quoted, doubled quotes, line breaks", "\"a\",b\r\n\"c\"\"d\",\"e\r\nf\"\r\n\"\"\"\",\"\"\r\n"},
        {"plain stretches between quoted rows", "a,b\r\nc,d\r\n\"e\",f\r\ng,h\r\ni,j\r\nk,l\r\n\"m\",\"n\"\r\n"},
        {"data after a closing quote", "\"a\"x,b\r\n\"c\",d\r\n"},
        {"a long quoted field", "\"" + QByteArray(300, 'w') + "\"\"" + QByteArray(70000, 'v') + "\",z\r\n\"y\",1\r\n"},
        {"no line end at the end", "\"a\",b\r\n\"c\",\"d\""},
        {"quoted fields of every length", quotedOfEveryLength([](int i) { return QByteArray::number(i); })},
        {"a quote left open at the end", "\"a\",b\r\n\"c\",\"d\r\ne,f\r\n"},
        {"an empty piece after the last field", "\"a\",b,\r\n\"c\",d\r\n"},
        {"LF and lone CR line ends", "\"a\",b\n\"c\",d\r\"e\",f\n"},
        {"thousands of rows", many},
        {"wide rows and empty lines", wide},
    };
    for (const auto &c : cases) {
        StringGrid g;
        ASSERT_TRUE(csvtogrid(g, c.file, ',')) << c.name;
        EXPECT_EQ(gridtocsv(g, ','), c.file) << c.name;
        // A row typed into in the middle splits the stretches around it.
        g.setCells(0, g.RowCount() / 2, "new \"text\"");
        const Table expected = contents(g);
        EXPECT_EQ(read(gridtocsv(g, ','), ','), expected) << c.name;
    }
}

// After a sort, rows that read the same on their own go out many at a time in
// one sweep, copied or re-created from their quoted fields; every other row is
// written one by one. Both ways must give the same bytes, whatever the rows
// around the swept ones hold or end with.
TEST(CsvRoundTrip, SweptSortedRowsWriteWhatRowByRowWrites)
{
    QRandomGenerator random(7);
    // Thousands of rows of one kind, every so often one of another.
    const auto rows = [&](const char *plain, const QList<QByteArray> &others, const char *last) {
        QByteArray text;
        for (int i = 0; i < 4000; ++i) {
            const QByteArray n = QByteArray::number(random.bounded(100000));
            text += random.bounded(9) ? QByteArray(plain).replace("N", n) : others[random.bounded(int(others.size()))];
        }
        return text + last;
    };
    const struct {
        const char *name;
        QByteArray file;
    } cases[] = {
        {"one column, quoted rows, no final line end", rows("N\r\n", {"\"q,\"\r\n", "\"a\"\"b\"\r\n", "\"two\r\nlines\"\r\n"}, "end")},
        {"LF and CR LF mixed", rows("N,x\n", {"a,b\r\n", "\"c\",d\n", ",\n"}, "z,z\n")},
        {"lone CR rows and empty LF rows", rows("N\r\n", {"c\r", "\n", "d\r"}, "e\r\n")},
        {"quotes inside plain fields", rows("N;y\r\n", {"a\"b;c\r\n", "x;\"\"\r\n"}, "f;g")},
        {"a quote left open at the end", rows("N,N\r\n", {"p,q\r\n"}, "\"open,\r\nrest\r\n")},
        // Rows with quoted fields are re-created in the sweep.
        {"quoted rows, CR LF", rows("\"N \"\"x\"\"\",\"a\r\nb\"\r\n", {"p,q\r\n", "\"a\"b,c\r\n", "\"\",\r\n"}, "\"50\"")},
        {"quoted rows and lone CR rows", rows("N,\"q,N\"\n", {",\"c\"\r", "\n", "x,\"\"\"\"\r\n"}, "e,f\n")},
        {"quoted fields of every length",
         quotedOfEveryLength([&](int) { return QByteArray::number(random.bounded(100000)); })},
        {"quoted rows, a quote left open at the end", rows("\"N\",N\r\n", {"p,\"q\"\r\n"}, "\"5\",\"open,\r\n0rest\r\n")},
    };
    const std::function<void(StringGrid &)> changes[] = {
        [](StringGrid &) {},
        [](StringGrid &g) {
            g.setCells(0, 3, "edited");
            g.setCells(0, 2500, "\"quoted\" edit");
            g.insertRows(1000, 3);
            g.setCells(0, 1001, "inserted");
        },
    };
    for (const auto &c : cases) {
        for (const auto &change : changes) {
            StringGrid g;
            const char sep = c.file.contains(';') && !c.file.contains(',') ? ';' : ',';
            ASSERT_TRUE(csvtogrid(g, c.file, sep)) << c.name;
            change(g);
            sortgrid(g, 0, CellCollator());
            for (const CsvFormat &format : {keptFormat(g, sep), CsvFormat{sep, {}, LineEnd::Lf}}) {
                const QByteArray swept = gridtocsv(g, format);
                setRowSweep(false);
                const QByteArray byRow = gridtocsv(g, format);
                setRowSweep(true);
                // Thousands of rows: the first byte that differs says more than both texts.
                const auto differ = std::mismatch(swept.begin(), swept.end(), byRow.begin(), byRow.end());
                EXPECT_TRUE(swept == byRow) << c.name << ": first difference at byte " << (differ.first - swept.begin());
            }
        }
    }
}
