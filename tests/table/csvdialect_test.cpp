// The dialect table, and the automatic rule that finds a file's separator from
// its name and its shape.
#include "table/csvdialect.h"
#include "table/csvfile.h"
#include "table/stringgrid.h"
#include "tests/testfiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The settings store the dialogs' indexes, so each must keep what it meant.
TEST(CsvDialect, StoredDialogIndexesKeepTheirMeaning)
{
    const struct {
        int index;
        SeparatorRule open; // Sniff for "All files" and beyond
        char save;          // 0: no Save-as entry
    } cases[] = {
        {1, SeparatorRule::Sniff, ','}, {2, SeparatorRule::Comma, ';'}, {3, SeparatorRule::Semicolon, '\t'},
        {4, SeparatorRule::Tab, '|'},   {5, SeparatorRule::Pipe, 0},    {6, SeparatorRule::Sniff, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        const CsvDialect *open = csvdialect::forOpenIndex(c.index);
        EXPECT_EQ(open ? open->rule : SeparatorRule::Sniff, c.open);
        const CsvDialect *save = csvdialect::forSaveIndex(c.index);
        EXPECT_EQ(save ? save->separator : 0, c.save);
    }
    EXPECT_EQ(csvdialect::forSaveIndex(0), nullptr);
}

TEST(CsvDialect, NamesAndExtensionsFindTheirDialect)
{
    const struct {
        const char *name;
        char cli;     // the separator --sep NAME gives; 0: refused
        char byName;  // the separator a file called x.NAME gets; 0: sniffed
    } cases[] = {
        {",", ',', 0},  {"comma", ',', 0}, {";", ';', 0}, {"semicolon", ';', 0},
        {"\t", '\t', 0}, {"|", '|', 0},    {"pipe", '|', 0}, {"TAB", 0, '\t'},   {"tsv", 0, '\t'},
        {"Tsv", 0, '\t'}, {"tab", '\t', '\t'}, {"csv", 0, 0},  {"txt", 0, 0},    {"", 0, 0},
        {"auto", 0, 0},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(c.name);
        const CsvDialect *cli = csvdialect::forCliName(name);
        EXPECT_EQ(cli ? cli->separator : 0, c.cli);
        const CsvDialect *named = csvdialect::forFileName(QStringLiteral("/some/x.") + name);
        EXPECT_EQ(named ? named->separator : 0, c.byName);
    }
    EXPECT_EQ(csvdialect::forFileName(QStringLiteral("/data.tsv/plain")), nullptr) << "only the name's end counts";
    EXPECT_EQ(csvdialect::cliNameList(), QStringLiteral(", ; tab |"));
    EXPECT_EQ(csvdialect::extensionList(), QStringLiteral(".csv, .tsv, .tab, .txt"));
    EXPECT_EQ(csvdialect::statusText('\t'), QStringLiteral("TAB"));
    EXPECT_EQ(csvdialect::statusText(';'), QStringLiteral(";"));
}

// What the automatic rule makes of a file, by its name and its first lines.
TEST(CsvDialect, AutomaticRuleReadsTabFilesByNameAndShape)
{
    const struct {
        const char *what;
        const char *file;
        QByteArray text;
        char expected;
    } cases[] = {
        {"tsv by name, commas in cells", "t.tsv", "name\tnote\r\nAnna\tHello, world\r\n", '\t'},
        {"tsv by name though commas agree", "t.tsv", "a,b\tc\r\nd,e\tf\r\n", '\t'},
        {"tab by name, upper case", "T.TAB", "a;b\tc\r\nd;e\tf\r\n", '\t'},
        {"tab-shaped .csv", "t.csv", "name\tnote\r\nAnna\tHello, world\r\n", '\t'},
        {"tab-shaped .txt, semicolons vary", "t.txt", "a\tb;c\nd\te\n", '\t'},
        {"tab-shaped with an empty line", "t.csv", "a\tb\r\n\r\nc\td, e\r\n", '\t'},
        {"tab-shaped without a final line end", "t.csv", "a\tb\r\nc\td, e", '\t'},
        {"tabs inside quotes are not counted", "t.csv", "a\t\"b\tc\"\r\nd\te, f\r\n", '\t'},
        {"a comma file with tabs in some cells", "t.csv", "a,b\tc\r\nd,e\r\n", ','},
        {"a comma file whose quoted cells hold tabs", "t.csv", "\"a\tb\",x\r\n\"c\td\",y,z\r\n", ','},
        {"tabs disagree", "t.csv", "a\tb\tc, d\r\ne\tf, g\r\n", ','},
        {"both agree: the first wins", "t.csv", "a,b\tc\r\nd,e\tf\r\n", ','},
        {"semicolons agree too", "t.csv", "a\tb;c, d\r\ne\tf;g\r\n", ';'},
        {"pipes agree too", "t.csv", "a|b\tc, d\r\ne|f\tg\r\n", ','},
        {"one line, a comma too", "t.csv", "a\tb, c\r\n", ','},
        {"one line of tabs", "t.csv", "a\tb\tc", '\t'},
        {"one quoted line", "t.csv", "\"a\tb\"\r\n", ';'},
        {"no separator at all", "t.csv", "abc\r\n", ';'},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        spit(path, c.text);
        Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Sniff);
        ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
        EXPECT_EQ(loaded->separator, c.expected);
        // A fixed rule is never second-guessed.
        Result<LoadedFile> fixed = readCsvFile(path, SeparatorRule::Semicolon);
        ASSERT_TRUE(fixed.ok());
        EXPECT_EQ(fixed->separator, ';');
        QFile::remove(path);
    }
}

// Lines past the look (the first 100, in the first 64 KiB) do not count, nor
// does the line the look's end cuts.
TEST(CsvDialect, TabShapeLooksAtTheFirstLinesOnly)
{
    // Commas in every other line: only the tabs agree.
    QByteArray many;
    for (int i = 0; i < 100; ++i)
        many += i % 2 ? "k\tv, w\r\n" : "k\tv\r\n";
    EXPECT_EQ(sniffSeparator(many + "x\ty\tz, w\r\n"), '\t');
    QByteArray wide;
    const QByteArray pad(900, 'v');
    for (int i = 0; wide.size() < 60000; ++i)
        wide += "k\t" + pad + (i % 2 ? ", m\n" : "\n");
    wide += "k\t" + QByteArray(65530 - wide.size() - 3, 'v') + "\n";
    ASSERT_EQ(wide.size(), 65530);
    EXPECT_EQ(sniffSeparator(wide + "c\td\te" + QByteArray(50, 'x') + "\n"), '\t');
    EXPECT_EQ(sniffSeparator(wide + "c\td\te\n"), ',') << "a line ended within the look counts";
}

// A tab file the program saved opens as tab again, by its name and by its
// shape, whatever its cells hold.
TEST(CsvDialect, SavedTabFilesReopenAsTab)
{
    StringGrid g;
    g.setColCount(3);
    g.setRowCount(3);
    const QList<QList<QByteArray>> cells = {
        {"name", "note", "x"}, {"Anna", "Hello, world", "a;b"}, {"\"q\"", "t\tu", "p|q r"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            g.setCells(c, r, cells[r][c]);
    QTemporaryDir dir;
    for (const char *name : {"saved.tsv", "saved.txt", "saved.csv"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_EQ(saveCsvFile(g, path, '\t').error(), QString());
        Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Sniff);
        ASSERT_TRUE(loaded.ok());
        EXPECT_EQ(loaded->separator, '\t');
        StringGrid back;
        ASSERT_TRUE(csvtogrid(back, std::move(loaded->table)));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(back.Cells(c, r), cells[r][c]) << c << "," << r;
    }
    // Opened by its name and saved untouched under a name that says nothing,
    // a file with bare commas in its cells is still found by its shape.
    const QString tsv = dir.filePath(QStringLiteral("in.tsv"));
    spit(tsv, "name\tnote\r\nAnna\tHello, world\r\nBen\tHi\r\n");
    Result<LoadedFile> loaded = readCsvFile(tsv, SeparatorRule::Sniff);
    ASSERT_TRUE(loaded.ok());
    StringGrid kept;
    ASSERT_TRUE(csvtogrid(kept, std::move(loaded->table)));
    const QString copy = dir.filePath(QStringLiteral("copy.txt"));
    ASSERT_EQ(saveCsvFile(kept, copy, '\t').error(), QString());
    EXPECT_EQ(slurp(copy), slurp(tsv));
    Result<LoadedFile> again = readCsvFile(copy, SeparatorRule::Sniff);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->separator, '\t');
}

// The first lines shown while a big file is read are split as the whole
// file will be.
TEST(CsvDialect, TheHeadOfATsvFileIsSplitAtTabs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.tsv"));
    QByteArray text;
    for (int i = 0; i < 50; ++i)
        text += "a,b\tc\r\n";
    spit(path, text);
    const LoadedFile head = readCsvHead(path, SeparatorRule::Sniff, 64);
    ASSERT_TRUE(head.table);
    EXPECT_EQ(head.separator, '\t');
}

} // namespace
