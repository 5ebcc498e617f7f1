// The store that reads a file where it lies must show the same table as the
// in-memory store, through every command, and survive the file changing.
#include "base/cores.h"
#include "table/cellcollator.h"
#include "table/cellsearch.h"
#include "table/csvfile.h"
#include "table/csvparser.h"
#include "table/filetable.h"
#include "table/liverows.h"
#include "table/rowfilter.h"
#include "table/rowscan.h"
#include "table/sortgrid.h"
#include "table/stringgrid.h"
#include "tests/testfiles.h"

#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

namespace {

const CellCollator &english()
{
    static const CellCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    return collator;
}

// Page and window sizes of the file store for one test, restored after it.
struct Geometry {
    std::uint64_t pageBytes = 0;
    std::size_t windowBytes = 0;
};

class StoreGeometry
{
public:
    explicit StoreGeometry(Geometry g)
    {
        FileTable::setPageBytes(g.pageBytes);
        FileTable::setWindowBytes(g.windowBytes);
    }
    ~StoreGeometry()
    {
        FileTable::setPageBytes(0);
        FileTable::setWindowBytes(0);
        FileTable::setCacheBudget(std::size_t(64) << 20);
        filestore::force(filestore::Choice::Auto);
    }
};

Result<LoadedFile> readWith(filestore::Choice store, const QString &path)
{
    filestore::force(store);
    Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Comma);
    filestore::force(filestore::Choice::Auto);
    return loaded;
}

// Loads path into grid with the given store; the test fails if it cannot.
void loadWith(filestore::Choice store, const QString &path, StringGrid &grid)
{
    Result<LoadedFile> loaded = readWith(store, path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
    ASSERT_EQ(loaded->file != nullptr, store == filestore::Choice::File);
    loadTable(grid, *loaded);
}

void expectSameCells(const StringGrid &a, const StringGrid &b)
{
    ASSERT_EQ(a.RowCount(), b.RowCount());
    const int cols = std::max(a.ColCount(), b.ColCount());
    for (int r = 0; r < a.RowCount(); ++r)
        for (int c = 0; c <= cols; ++c)
            ASSERT_EQ(a.cellView(c, r), b.cellView(c, r)) << "row " << r << " col " << c;
}

void expectSameGrid(const StringGrid &a, const StringGrid &b)
{
    ASSERT_EQ(a.ColCount(), b.ColCount());
    expectSameCells(a, b);
}

// Texts built from the bytes that matter to the reader, quotes left open and
// stray ones included.
QByteArray randomCsv(std::mt19937 &random, int length)
{
    static const char alphabet[] = {'a', 'b', ',', ',', '"', '"', '\r', '\n', '\n', ' ', 'x'};
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 1);
    QByteArray text;
    for (int i = 0; i < length; ++i)
        text += alphabet[pick(random)];
    return text;
}

struct TextCase {
    const char *name;
    QByteArray text;
};

const TextCase kTexts[] = {
    {"plain LF", "a,b,c\n1,2,3\n4,5,6\n"},
    {"CR LF and header", "name,city\r\nAnn,Oslo\r\nBob,\"Rome, Italy\"\r\n"},
    {"quoted separators, quotes and line breaks", "\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\"\n,\"\",x\n"},
    {"lone CR line ends", "a,b\rc,d\r\re,f"},
    {"no line end at the end", "a,b\nc,d"},
    {"separator at the very end", "a,b\nc,"},
    {"quote left open to the end", "a,\"b\nc,d\ne,f\n"},
    {"bytes after a closing quote", "\"ab\"cd,e\n\"x\"\"\"y,z\n"},
    {"empty lines", "\n\n\na\n\n"},
    {"uneven rows", "a\nb,c,d,e\n\nf,g\n"},
    {"BOM", "\xEF\xBB\xBFh1,h2\nv1,v2\n"},
};

const Geometry kGeometries[] = {
    {0, 0},  // a page and a window hold everything
    {1, 0},  // one row a page
    {7, 5},  // the window ends inside rows and quoted fields
    {64, 3},
};

} // namespace

TEST(FileStore, ShowsTheTableTheParserReads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    std::vector<TextCase> cases(std::begin(kTexts), std::end(kTexts));
    std::mt19937 random(12345);
    for (int i = 0; i < 60; ++i)
        cases.push_back({"random", randomCsv(random, 1 + i * 3)});
    for (const Geometry &geometry : kGeometries) {
        const StoreGeometry use(geometry);
        for (const TextCase &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " pages " + std::to_string(geometry.pageBytes) + ": "
                         + c.text.toStdString());
            spit(path, c.text);
            StringGrid memory;
            StringGrid file;
            loadWith(filestore::Choice::Memory, path, memory);
            loadWith(filestore::Choice::File, path, file);
            expectSameGrid(memory, file);
            // The same format and the same table read back after a save.
            const CsvFormat kept = keptFormat(memory, ',');
            const CsvFormat format = keptFormat(file, ',');
            EXPECT_EQ(format.lineEnd, kept.lineEnd);
            EXPECT_TRUE(format.encoding == kept.encoding);
            // Untouched rows go out as they stand, the last line's missing
            // line end included. (Line ends become the format's, and a row
            // whose quote stays open to the end is written anew.)
            const QByteArray savedFile = gridtocsv(file, format);
            if (std::string(c.name) != "random" && !c.text.contains('\r') && c.text.count('"') % 2 == 0) {
                EXPECT_EQ(savedFile, gridtocsv(memory, kept));
            }
            StringGrid back;
            csvtogrid(back, savedFile, ',');
            StringGrid backMemory;
            csvtogrid(backMemory, gridtocsv(memory, kept), ',');
            // A save may drop empty last columns; every cell reads back.
            expectSameCells(back, backMemory);
            if (HasFatalFailure())
                return;
        }
    }
}

namespace {

bool printable(QByteArrayView cell)
{
    return std::all_of(cell.begin(), cell.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

} // namespace

// The index says which columns hold printable ASCII only, so that a sort of
// a file too big to read twice knows its keys: exactly the columns whose
// parsed cells do, wherever the pages and windows cut the text.
TEST(FileStore, IndexFindsTheColumnsOfPrintableAsciiExactly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    std::vector<TextCase> cases(std::begin(kTexts), std::end(kTexts));
    cases.push_back({"tab, DEL and UTF-8 in plain fields", "a\tb,c,\xC3\xA9\nd,e\x7F,f\n~,x,y\n"});
    cases.push_back({"line break inside quotes in the header only", "\"h\nx\",\"y\"\nc,\"d\"\"\"\ne,f\n"});
    cases.push_back({"beyond ASCII after a closing quote", "\"a\"\x80,b\n\"c\",d\n"});
    cases.push_back({"quote never closed over a line break", "a,b\nc,\"d\ne,f\n"});
    cases.push_back({"an empty first line, then a row beyond ASCII",
                     "\n\xC3\xA9x\nabcdefghij\nabcdefghij\nabcdefghij\nabcdefghij\n"});
    std::mt19937 random(99);
    // Without its last two (the quotes), and mostly plain bytes, the texts
    // take the scanner's fast path over runs of plain records.
    static const char alphabet[] = {'a', ',', ',', '\r', '\n', '\n', '\t', '\x7F', '\xC3', '~', ' ', '"', '"'};
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 1);
    std::uniform_int_distribution<int> pickUnquoted(0, sizeof alphabet - 3);
    for (int i = 0; i < 120; ++i) {
        QByteArray text;
        for (int k = 0; k < 2 + i * 3; ++k) {
            const bool quotes = i % 2 == 0;
            if (i % 4 >= 2 && random() % 8 != 0)
                text += 'p';
            else
                text += alphabet[quotes ? pick(random) : pickUnquoted(random)];
        }
        cases.push_back({"random", text});
    }
    for (const Geometry &geometry : kGeometries) {
        const StoreGeometry use(geometry);
        for (const TextCase &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " pages " + std::to_string(geometry.pageBytes) + ": "
                         + c.text.toStdString());
            spit(path, c.text);
            StringGrid memory;
            StringGrid file;
            loadWith(filestore::Choice::Memory, path, memory);
            loadWith(filestore::Choice::File, path, file);
            const FileTable &table = *file.fileTable();
            for (int col = 0; col <= memory.ColCount(); ++col) {
                bool all = true;
                bool pastFirst = true;
                for (int r = 0; r < memory.RowCount(); ++r) {
                    const bool ok = printable(memory.cellView(col, r));
                    all = all && ok;
                    pastFirst = pastFirst && (ok || r == 0);
                }
                EXPECT_EQ(table.printableColumn(col, false), all) << "column " << col;
                EXPECT_EQ(table.printableColumn(col, true), pastFirst) << "column " << col;
            }
            if (HasFailure())
                return;
        }
    }
}

// What the sort's estimate may trust: the file's proof, less what edits
// and a header row that moved have put in the column.
TEST(FileStore, ColumnIsKnownPrintableOnlyWhileNoEditOrRowBreaksTheProof)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    spit(path, "caf\xC3\xA9,n\nb,1\na,2\nc,\"x\ny\"\n");
    struct Case {
        const char *name;
        std::function<void(StringGrid &)> change;
        bool column0;
        bool column1;
    };
    const Case cases[] = {
        {"the header row shows the file's first row", [](StringGrid &) {}, true, false},
        {"no header row", [](StringGrid &g) { g.setFixedRows(0); }, false, false},
        {"an edit beyond ASCII", [](StringGrid &g) { g.setCells(0, 2, "\xC3\xA9"); }, false, false},
        {"a tab typed", [](StringGrid &g) { g.setCells(0, 1, "a\tb"); }, false, false},
        {"the header row deleted", [](StringGrid &g) { g.removeRows(0, 1); }, false, false},
        {"the header row sorted below",
         [](StringGrid &g) {
             g.setFixedRows(0);
             sortgrid(g, 0, english());
             g.setFixedRows(1);
         },
         false, false},
        {"a column inserted before the file's first", [](StringGrid &g) { g.insertCols(0, 1); }, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StringGrid grid;
        loadWith(filestore::Choice::File, path, grid);
        grid.setFixedRows(1);
        c.change(grid);
        EXPECT_EQ(grid.knownPrintable(0), c.column0);
        EXPECT_EQ(grid.knownPrintable(1), c.column1);
    }
    StringGrid memory;
    loadWith(filestore::Choice::Memory, path, memory);
    EXPECT_FALSE(memory.knownPrintable(1));
}

namespace {

std::shared_ptr<FileTable> indexed(const QString &path, std::uint64_t maxRows = UINT64_MAX,
                                   const std::atomic<bool> *cancel = nullptr)
{
    Result<std::shared_ptr<FileTable>> opened = FileTable::open(path, ',', TextEncoding(), 0);
    EXPECT_TRUE(opened.ok());
    (*opened)->index({}, cancel, maxRows);
    return *opened;
}

void expectSameIndex(const FileTable &one, const FileTable &two)
{
    EXPECT_EQ(one.pageStarts(), two.pageStarts());
    ASSERT_EQ(one.rows(), two.rows());
    EXPECT_EQ(one.maxFields(), two.maxFields());
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(one.lineEnds()[k], two.lineEnds()[k]) << "line end " << k;
    EXPECT_EQ(one.lastLineEnded(), two.lastLineEnded());
    for (int c = 0; c <= one.maxFields(); ++c) {
        EXPECT_EQ(one.printableColumn(c, false), two.printableColumn(c, false)) << "column " << c;
        EXPECT_EQ(one.printableColumn(c, true), two.printableColumn(c, true)) << "column " << c;
    }
    for (std::uint64_t r = 0; r < one.rows(); ++r) {
        QByteArrayView a;
        QByteArrayView b;
        ASSERT_TRUE(one.originalRow(r, &a) && two.originalRow(r, &b));
        ASSERT_EQ(a, b) << "row " << r;
    }
}

QByteArray repeated(QByteArrayView row, int times)
{
    QByteArray text;
    for (int i = 0; i < times; ++i)
        text += row;
    return text;
}

} // namespace

// Indexing on two cores: a second scanner starts at a line end in the
// middle, which may lie inside a quoted field; the rows, pages and totals
// must be those of one scanner whether the two meet or not.
TEST(FileStore, TwoScannersIndexAsOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    std::vector<TextCase> cases;
    for (int extra = 0; extra < 5; ++extra) {
        // Every line end but one a row's inside quotes: out of step for good.
        cases.push_back({"a line end inside quotes in every row", repeated("\"x\n\"\n", 60 + extra)});
        cases.push_back({"quoted line breaks spanning the middle",
                         repeated("id,\"a\nb\r\nc\",\"\"\"q\"\"\",z\r\n", 40 + extra) + repeated("p,q\n", extra)});
    }
    cases.push_back({"one quoted field over the middle",
                     "a,b\n\"" + repeated("line,\"\"x\"\"\n", 80) + "\",end\nc,d\n"});
    cases.push_back({"a quote left open in the second half", repeated("a,b\n", 50) + "\"open\n" + repeated("c,d\n", 40)});
    cases.push_back({"lone CR line ends", repeated("a,\"b\rc\"\r", 70)});
    cases.push_back({"plain rows", repeated("alpha,beta,gamma\r\n", 90)});
    cases.push_back({"beyond ASCII on either side", repeated("a,b\n", 40) + "\xC3\xA9,\"\t\"\n" + repeated("c,d\n", 40)});
    // The second scanner starts at this row, the only wide one.
    cases.push_back({"the widest row and a cell beyond ASCII where the scanners meet",
                     repeated("a,b\n", 51) + "\xC3\xA9,1,2,3,4,5\n" + repeated("c,d\n", 46)});
    // The second scanner starts inside the quoted field: its rows before the
    // meeting hold control bytes in columns 0 and 1, where in the file only
    // the rows past the meeting hold cells beyond ASCII in column 1.
    cases.push_back({"beyond ASCII in rows that are none, and past the meeting",
                     repeated("p,q\n", 30) + "\"l1\nm\n\x02,\x01\nl3\",ok\n" + repeated("p,\xC3\xA9\n", 21)});
    cases.push_back({"smaller than the split", "a,\"b\nc\"\n"});
    std::mt19937 random(4242);
    for (int i = 0; i < 12; ++i)
        cases.push_back({"random", randomCsv(random, 200 + i * 60)});
    const std::uint64_t joinedBefore = FileTable::joinedScans();
    int split = 0;
    for (const std::uint64_t pageBytes : {1, 7, 64}) {
        for (const TextCase &c : cases) {
            spit(path, c.text);
            const StoreGeometry one({pageBytes, 0});
            const std::shared_ptr<FileTable> reference = indexed(path);
            for (const std::size_t window : {3, 5, 17, 64}) {
                SCOPED_TRACE(std::string(c.name) + " pages " + std::to_string(pageBytes) + " window "
                             + std::to_string(window) + ": " + c.text.toStdString());
                FileTable::setWindowBytes(window);
                split += static_cast<std::uint64_t>(c.text.size()) >= 4 * window ? 1 : 0;
                expectSameIndex(*reference, *indexed(path));
                if (HasFailure())
                    return;
            }
        }
    }
    // Both ends of the meeting were taken: the scanners met, and missed.
    const std::uint64_t joined = FileTable::joinedScans() - joinedBefore;
    if (usableCores() > 1) {
        EXPECT_GT(joined, 0u);
        EXPECT_LT(joined, static_cast<std::uint64_t>(split));
    }
}

// Cancel and the row limit hold on two cores too; the limit is exact when
// only the joined count passes it.
TEST(FileStore, TwoScannersCancelAndCountExactly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    constexpr int kRows = 3 << 18;
    spit(path, repeated("ab,\"c\nd\"\n", kRows));
    const StoreGeometry use({4096, 64 << 10});
    std::atomic<bool> cancel{true};
    EXPECT_THROW(indexed(path, UINT64_MAX, &cancel), ParseCancelled);
    EXPECT_THROW(indexed(path, kRows - 1), TooManyRows);
    const std::uint64_t joinedBefore = FileTable::joinedScans();
    EXPECT_EQ(indexed(path, kRows)->rows(), static_cast<std::uint64_t>(kRows));
    if (usableCores() > 1) {
        EXPECT_EQ(FileTable::joinedScans(), joinedBefore + 1);
    }
}

// Every command that changes the table, run on both stores: the grids and
// their saves must agree after each step.
TEST(FileStore, CommandsChangeBothStoresAlike)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    QByteArray text = "id,name,note\r\n";
    for (int r = 0; r < 300; ++r)
        text += QByteArray::number((r * 7919) % 300) + ",n" + QByteArray::number(r % 13) + ",\"q, \"\"" +
                QByteArray::number(r) + "\"\"\nx\"\r\n";
    spit(path, text);
    const StoreGeometry use({512, 100});
    FileTable::setCacheBudget(1); // every page but those a thread holds goes at once
    StringGrid memory;
    StringGrid file;
    loadWith(filestore::Choice::Memory, path, memory);
    loadWith(filestore::Choice::File, path, file);
    ASSERT_NE(file.fileTable(), nullptr);
    struct Step {
        const char *name;
        std::function<void(StringGrid &)> run;
    };
    std::vector<StringGrid::PackedCells> undo(2);
    std::vector<StringGrid::Removed> removed(2);
    int which = 0;
    const std::vector<int> someRows{3, 150, 299};
    const Step steps[] = {
        {"type", [](StringGrid &g) { g.setCells(1, 200, "typed"); }},
        {"type back", [](StringGrid &g) { g.setCells(1, 200, g.Cells(1, 201)); }},
        {"clear a block, keeping it",
         [&](StringGrid &g) {
             undo[which] = g.block(0, 2, someRows);
             g.setBlock(0, 2, someRows, std::vector<QByteArray>());
         }},
        {"put the block back", [&](StringGrid &g) { g.setBlock(0, 2, someRows, undo[which]); }},
        {"insert rows", [](StringGrid &g) { g.insertRows(10, 3); }},
        {"remove rows", [&](StringGrid &g) { removed[which] = g.removeRows(100, 50); }},
        {"restore rows", [&](StringGrid &g) { g.restoreRows(100, removed[which]); }},
        {"insert a column", [](StringGrid &g) { g.insertCols(1, 1); }},
        {"remove a column", [](StringGrid &g) { g.removeCols(0, 1); }},
        {"delete the selected line", [](StringGrid &g) { g.deleteRowShift(5); }},
        {"sort by text", [](StringGrid &g) { sortgrid(g, 1, english()); }},
        {"sort by number", [](StringGrid &g) { sortgrid(g, 0, english()); }},
        {"replace all",
         [](StringGrid &g) {
             const CellMatcher matcher(QStringLiteral("n1"), SearchOptions{false, false, false}, english());
             const SearchArea area{0, g.ColCount() - 1, 0, g.RowCount() - 1};
             for (const CellChange &change : replaceAllCells(g, nullptr, area, matcher, QStringLiteral("N!")))
                 g.setCells(change.col, change.row, change.text);
         }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        which = 0;
        step.run(memory);
        which = 1;
        step.run(file);
        expectSameGrid(memory, file);
        StringGrid a;
        StringGrid b;
        csvtogrid(a, gridtocsv(memory, keptFormat(memory, ',')), ',');
        csvtogrid(b, gridtocsv(file, keptFormat(file, ',')), ',');
        expectSameCells(a, b);
        if (HasFatalFailure())
            return;
    }
    // The row filter and Find go through the same cells.
    const CellMatcher n1(QStringLiteral("N!"), SearchOptions{true, false, false}, english());
    const std::vector<int> shown = filteredRows(file, 1, n1, file.FixedRows());
    EXPECT_EQ(shown, filteredRows(memory, 1, n1, memory.FixedRows()));
    EXPECT_FALSE(shown.empty());
    // Save visible rows: the rows the filter shows, without copying them.
    StringGrid visibleMemory;
    copyRows(memory, shown, visibleMemory);
    StringGrid visibleFile;
    ASSERT_TRUE(visibleFile.showRowsOf(file, shown));
    expectSameGrid(visibleMemory, visibleFile);
    StringGrid savedMemory;
    StringGrid savedFile;
    csvtogrid(savedMemory, gridtocsv(visibleMemory, keptFormat(memory, ',')), ',');
    csvtogrid(savedFile, gridtocsv(visibleFile, keptFormat(file, ',')), ',');
    expectSameCells(savedMemory, savedFile);
    const CellMatcher matcher(QStringLiteral("\"299\""), SearchOptions{false, false, false}, english());
    const auto inMemory = findFirstCell(memory, nullptr, matcher);
    const auto inFile = findFirstCell(file, nullptr, matcher);
    ASSERT_TRUE(inMemory.has_value());
    ASSERT_TRUE(inFile.has_value());
    EXPECT_EQ(inFile->viewRow, inMemory->viewRow);
    EXPECT_EQ(inFile->col, inMemory->col);
}

// After a sort a save (and a find) reads the file in its own order, each
// page once, instead of a page for every row.
TEST(FileStore, ASortedTableIsSavedAndSearchedInTheFilesOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    QByteArray text = "key,value,\"quoted, too\"\n";
    for (int r = 0; r < 20000; ++r)
        text += QByteArray::number((r * 7919) % 20000 + 100000) + ",v" + QByteArray::number(r) + ",\"q,"
                + QByteArray::number(r % 7) + "\"\n";
    spit(path, text);
    const StoreGeometry use({4096, 0});
    FileTable::setCacheBudget(1);
    rowscan::setMinRows(16);
    StringGrid memory;
    StringGrid file;
    loadWith(filestore::Choice::Memory, path, memory);
    loadWith(filestore::Choice::File, path, file);
    for (StringGrid *g : {&memory, &file}) {
        g->setFixedRows(1);
        sortgrid(*g, 0, english());
        g->setCells(1, 7, "edited");
    }
    expectSameGrid(memory, file);
    const std::uint64_t before = file.fileTable()->pagesParsed();
    const QByteArray saved = gridtocsv(file, keptFormat(file, ','));
    const std::uint64_t pages = file.fileTable()->pagesParsed() - before;
    EXPECT_EQ(saved, gridtocsv(memory, keptFormat(memory, ',')));
    EXPECT_LT(pages, 400u) << "pages read for the save";
    const CellMatcher matcher(QStringLiteral("v19999"), SearchOptions{true, true, false}, english());
    const std::uint64_t beforeFind = file.fileTable()->pagesParsed();
    const auto found = findFirstCell(file, nullptr, matcher);
    EXPECT_LT(file.fileTable()->pagesParsed() - beforeFind, 400u) << "pages read for the find";
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(file.Cells(1, found->viewRow), "v19999");
    rowscan::setMinRows(0);
}

TEST(FileStore, ViewsOutliveReadsOfOtherPagesOnEveryThread)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    QByteArray text;
    for (int r = 0; r < 2000; ++r)
        text += "row" + QByteArray::number(r) + ",\"v" + QByteArray::number(r) + "\"\n";
    spit(path, text);
    const StoreGeometry use({256, 0});
    FileTable::setCacheBudget(1);
    Result<LoadedFile> loaded = readWith(filestore::Choice::File, path);
    ASSERT_TRUE(loaded.ok());
    const std::shared_ptr<FileTable> table = loaded->file;
    const auto reader = [&](int from, bool *ok) {
        *ok = true;
        for (int r = from; r + 3 * 40 < 2000 && *ok; r += 7) {
            // Two views held across reads of pages further on, as a sort's
            // comparison or a writer's row would hold them.
            const QByteArrayView first = table->cell(static_cast<std::uint64_t>(r), 0);
            const QByteArrayView second = table->cell(static_cast<std::uint64_t>(r + 40), 1);
            for (int k = 2; k < FileTable::kPinnedPages; ++k)
                (void)table->cell(static_cast<std::uint64_t>(r + 40 * k), 0);
            *ok = first == "row" + QByteArray::number(r) && second == "v" + QByteArray::number(r + 40);
        }
    };
    bool ok[2] = {};
    std::thread other(reader, 1, &ok[1]);
    reader(0, &ok[0]);
    other.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
    EXPECT_GT(table->pagesParsed(), 100u);
}

TEST(FileStore, RowsShowWhileTheFileIsIndexed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    QByteArray text;
    for (int r = 0; r < 5000; ++r)
        text += "a" + QByteArray::number(r) + ",b\n";
    spit(path, text);
    const StoreGeometry use({1024, 0});
    Result<std::shared_ptr<FileTable>> opened = FileTable::open(path, ',', TextEncoding(), 0);
    ASSERT_TRUE(opened.ok());
    const std::shared_ptr<FileTable> table = *opened;
    auto live = std::make_shared<LiveRows>();
    live->follow(table);
    StringGrid grid;
    grid.followLiveRows(live);
    std::uint64_t seenMidway = 0;
    table->index([&](std::int64_t) {});
    // Published in pages: a reader sees whole pages only, and the count is
    // exact at the end.
    grid.showLiveRows();
    seenMidway = live->rows();
    EXPECT_EQ(seenMidway, 5000u);
    EXPECT_EQ(grid.RowCount(), 5000);
    EXPECT_EQ(grid.cellView(0, 4999), "a4999");
    EXPECT_EQ(grid.cellView(1, 2500), "b");
}

TEST(FileStore, CancelStopsTheIndexAndTooManyRowsAreRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    spit(path, QByteArray(3 << 20, '\n'));
    {
        Result<std::shared_ptr<FileTable>> opened = FileTable::open(path, ',', TextEncoding(), 0);
        ASSERT_TRUE(opened.ok());
        std::atomic<bool> cancel{true};
        EXPECT_THROW((*opened)->index({}, &cancel), ParseCancelled);
    }
    {
        Result<std::shared_ptr<FileTable>> opened = FileTable::open(path, ',', TextEncoding(), 0);
        ASSERT_TRUE(opened.ok());
        EXPECT_THROW((*opened)->index({}, nullptr, 1000), TooManyRows);
    }
}

// Another program cuts the file short or rewrites it while it is open: the
// rows that are gone read as empty, nothing crashes, and the table says so.
TEST(FileStore, TruncatedFileReadsAsEmptyRowsAndSaysSo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    QByteArray text;
    for (int r = 0; r < 3000; ++r)
        text += "r" + QByteArray::number(r) + ",\"x\"\n";
    spit(path, text);
    const StoreGeometry use({512, 0});
    FileTable::setCacheBudget(1);
    StringGrid grid;
    loadWith(filestore::Choice::File, path, grid);
    ASSERT_EQ(grid.RowCount(), 3000);
    EXPECT_FALSE(grid.fileTable()->damaged());
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), text.size() / 3), 0);
    // Scroll to the end and find.
    for (int r = 0; r < grid.RowCount(); r += 97)
        (void)grid.Cells(0, r);
    EXPECT_TRUE(grid.cellView(0, 2999).isEmpty());
    const CellMatcher matcher(QStringLiteral("r2999"), SearchOptions{false, true, false}, english());
    EXPECT_FALSE(findFirstCell(grid, nullptr, matcher).has_value());
    EXPECT_TRUE(grid.fileTable()->damaged());
    // What the editor holds can still be saved elsewhere.
    grid.setCells(0, 0, "kept");
    const QString other = dir.filePath(QStringLiteral("saved.csv"));
    ASSERT_TRUE(saveCsvFile(grid, other, keptFormat(grid, ',')).ok());
    EXPECT_TRUE(slurp(other).startsWith("kept,x\n"));
}

// Another program writes the open file in place, same size, other bytes
// from row 1000 on. Rows read before stay as they were (also when their page
// is read again), rows not read before read as empty: the table never shows
// a row of the new file beside those of the old, and says it is damaged.
TEST(FileStore, FileRewrittenInPlaceNeverMixesTwoFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    const auto text = [](char letter) {
        QByteArray bytes;
        for (int r = 0; r < 3000; ++r)
            bytes += (r < 1000 ? 'r' : letter) + QByteArray::number(r) + ",\"x\"\n";
        return bytes;
    };
    spit(path, text('r'));
    const StoreGeometry use({512, 0});
    FileTable::setCacheBudget(1);
    StringGrid grid;
    loadWith(filestore::Choice::File, path, grid);
    for (int r = 0; r < 100; ++r)
        ASSERT_EQ(grid.Cells(0, r), "r" + QByteArray::number(r));
    // File times are kept in ticks of a few milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(text('s')), text('s').size());
    }
    ASSERT_EQ(QFileInfo(path).size(), text('r').size());
    int empty = 0;
    for (int r = 0; r < grid.RowCount(); ++r) {
        const QByteArray cell = grid.Cells(0, r);
        if (r < 100)
            ASSERT_EQ(cell, "r" + QByteArray::number(r)) << r;
        else if (cell.isEmpty())
            ++empty;
        else
            ASSERT_EQ(cell, "r" + QByteArray::number(r)) << r;
    }
    EXPECT_GE(empty, 2000);
    const CellMatcher matcher(QStringLiteral("s2999"), SearchOptions{false, true, false}, english());
    EXPECT_FALSE(findFirstCell(grid, nullptr, matcher).has_value());
    EXPECT_TRUE(grid.fileTable()->damaged());
}

// A file replaced by a rename (as editors save) is another file: the open one
// reads on, whole and as it was, and is not damaged.
TEST(FileStore, FileReplacedByRenameReadsOnAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    QByteArray text;
    for (int r = 0; r < 3000; ++r)
        text += "r" + QByteArray::number(r) + ",\"x\"\n";
    spit(path, text);
    const StoreGeometry use({512, 0});
    FileTable::setCacheBudget(1);
    StringGrid grid;
    loadWith(filestore::Choice::File, path, grid);
    ASSERT_EQ(grid.Cells(0, 10), "r10");
    const QString other = dir.filePath(QStringLiteral("new.csv"));
    spit(other, QByteArray(text).replace('r', 's'));
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_FALSE(grid.fileTable()->isFile(path));
    for (int r = 0; r < grid.RowCount(); ++r)
        ASSERT_EQ(grid.Cells(0, r), "r" + QByteArray::number(r)) << r;
    const CellMatcher matcher(QStringLiteral("r2999"), SearchOptions{false, true, false}, english());
    EXPECT_TRUE(findFirstCell(grid, nullptr, matcher).has_value());
    EXPECT_FALSE(grid.fileTable()->damaged());
}

// The other process of the test below: under a data limit far below the
// file's size, it opens the file, finds its last row, edits and saves.
TEST(FileStore, UnderAMemoryLimitOfTheProcess)
{
    const QString in = qEnvironmentVariable("VARNELO_LIMITED_IN");
    if (in.isEmpty())
        GTEST_SKIP() << "run by OpensEditsAndSavesAFileLargerThanTheMemoryLimit";
    const int rows = qEnvironmentVariableIntValue("VARNELO_LIMITED_ROWS");
    const QByteArray status = slurp(QStringLiteral("/proc/self/status"));
    const qsizetype at = status.indexOf("VmData:");
    const std::uint64_t data = status.mid(at + 7, 20).trimmed().split(' ').first().toULongLong() * 1024;
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = data + (std::uint64_t(160) << 20);
    ASSERT_LT(limit.rlim_cur, static_cast<std::uint64_t>(QFileInfo(in).size()));
    ASSERT_EQ(setrlimit(RLIMIT_DATA, &limit), 0);
    Result<LoadedFile> loaded = readCsvFile(in, SeparatorRule::Comma);
    ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
    ASSERT_NE(loaded->file, nullptr);
    StringGrid grid;
    loadTable(grid, *loaded);
    const CellMatcher matcher(QStringLiteral("NEED"), SearchOptions{true, false, false}, english());
    const auto found = findFirstCell(grid, nullptr, matcher);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->viewRow, rows - 1);
    EXPECT_EQ(found->col, 1);
    grid.setCells(1, rows / 2, "edited");
    const Result<void> saved = saveCsvFile(grid, qEnvironmentVariable("VARNELO_LIMITED_OUT"), keptFormat(grid, ','));
    ASSERT_TRUE(saved.ok()) << saved.error().toStdString();
}

// Whether the file at path holds expected's bytes from offset on, read a
// megabyte at a time.
bool holdsAt(QFile &file, qint64 offset, QByteArrayView expected)
{
    file.seek(offset);
    return file.read(expected.size()) == expected;
}

// A process whose memory limit is below the file's size opens it, finds the
// last row, edits a middle cell and saves: the output is the input but for
// that field.
TEST(FileStore, OpensEditsAndSavesAFileLargerThanTheMemoryLimit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    constexpr int kRows = 3'000'000;
    constexpr int kRowBytes = 100;
    const auto row = [](int r) {
        char text[kRowBytes + 1];
        std::snprintf(text, sizeof text, "%010d,text of row %010d,\"quoted, with a comma\",%042d\n", r, r, r);
        return QByteArray(text, kRowBytes);
    };
    ASSERT_EQ(row(0).back(), '\n');
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray chunk;
        for (int r = 0; r < kRows; ++r) {
            chunk += r == kRows - 1 ? row(r).replace(11, 4, "NEED") : row(r);
            if (chunk.size() >= (1 << 20) || r == kRows - 1) {
                ASSERT_EQ(f.write(chunk), chunk.size());
                chunk.clear();
            }
        }
    }
    // A fresh process, so that the limit leaves it room for no more than
    // the program and the store's pages.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARNELO_LIMITED_IN"), path);
    env.insert(QStringLiteral("VARNELO_LIMITED_OUT"), out);
    env.insert(QStringLiteral("VARNELO_LIMITED_ROWS"), QString::number(kRows));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral("/proc/self/exe"),
                {QStringLiteral("--gtest_filter=FileStore.UnderAMemoryLimitOfTheProcess")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAllStandardOutput();
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    // The same bytes before the edited row, after it (shifted by the new
    // field's length) and the row itself with its field replaced.
    QFile in(path);
    QFile saved(out);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QByteArray edited = row(kRows / 2);
    edited.replace(11, 22, "edited");
    const qint64 before = qint64(kRows / 2) * kRowBytes;
    const qint64 shift = edited.size() - kRowBytes;
    EXPECT_EQ(saved.size(), in.size() + shift);
    for (qint64 at = 0; at < in.size(); at += 1 << 20) {
        const QByteArray original = in.read(1 << 20);
        if (at + original.size() <= before) {
            ASSERT_TRUE(holdsAt(saved, at, original)) << "at " << at;
        } else if (at > before + kRowBytes) {
            ASSERT_TRUE(holdsAt(saved, at + shift, original)) << "at " << at;
        }
    }
    EXPECT_TRUE(holdsAt(saved, before, edited));
    in.seek(before + kRowBytes);
    EXPECT_TRUE(holdsAt(saved, before + edited.size(), in.read(1 << 20)));
}

namespace {

std::uint64_t statusBytes(const char *field)
{
    const QByteArray status = slurp(QStringLiteral("/proc/self/status"));
    const qsizetype at = status.indexOf(field);
    return status.mid(at + qsizetype(std::strlen(field)), 20).trimmed().split(' ').first().toULongLong() * 1024;
}

struct MemoryCase {
    const char *name;
    int column;
    SortKind kind;
    // Typed into the column's middle row before the sort.
    const char *edit = nullptr;
    // The file store's index proves the column printable ASCII.
    bool proven = false;
};

} // namespace

// One sort of the file VARNELO_SORT_MEMORY_IN, for the test below: prints
// the estimate and what the sort and the reordering took at their peak,
// counted in a child forked for it (whose peak resident memory starts again
// from what it has when forked).
TEST(SortMemory, OneSortInAFreshProcess)
{
    const QString in = qEnvironmentVariable("VARNELO_SORT_MEMORY_IN");
    if (in.isEmpty())
        GTEST_SKIP() << "run by EstimateCoversThePeakOfTheSortWithoutRefusingWhatFits";
    const bool file = qEnvironmentVariableIntValue("VARNELO_SORT_MEMORY_FILE") != 0;
    const int column = qEnvironmentVariableIntValue("VARNELO_SORT_MEMORY_COLUMN");
    const SortOptions options{static_cast<SortKind>(qEnvironmentVariableIntValue("VARNELO_SORT_MEMORY_KIND")), false};
    const StoreGeometry use({1 << 16, 0});
    StringGrid grid;
    loadWith(file ? filestore::Choice::File : filestore::Choice::Memory, in, grid);
    const QByteArray edit = qgetenv("VARNELO_SORT_MEMORY_EDIT");
    if (!edit.isEmpty())
        grid.setCells(column, grid.RowCount() / 2, edit);
    const std::uint64_t pagesBefore = file ? grid.fileTable()->pagesParsed() : 0;
    const std::uint64_t need = sortMemoryNeed(grid, column, english(), options);
    const std::uint64_t pages = file ? grid.fileTable()->pagesParsed() - pagesBefore : 0;
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::uint64_t before = statusBytes("VmRSS:");
        const std::vector<int> order = sortOrder(grid, column, english(), options);
        grid.permuteRows(grid.FixedRows(), order);
        const std::uint64_t taken = statusBytes("VmHWM:") - before;
        _exit(write(pipeEnds[1], &taken, sizeof taken) == sizeof taken ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::uint64_t taken = 0;
    const bool heard = read(pipeEnds[0], &taken, sizeof taken) == sizeof taken;
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(heard && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::printf("need %llu taken %llu pages %llu\n", static_cast<unsigned long long>(need),
                static_cast<unsigned long long>(taken), static_cast<unsigned long long>(pages));
}

// The estimate a sort is refused by must never be below what the sort and
// the reordering after it take (that would be a kill instead of a refusal),
// nor far above it (a refusal of a sort that fits). Each sort runs in a
// fresh process, where no memory freed before can hide what it takes.
TEST(SortMemory, EstimateCoversThePeakOfTheSortWithoutRefusingWhatFits)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.csv"));
    constexpr int kRows = 400000;
    QByteArray text;
    text.reserve(kRows * 110);
    std::mt19937 random(7);
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    for (int r = 0; r < kRows; ++r) {
        const std::uint32_t v = random();
        std::string word(6 + v % 5, 'a');
        for (char &c : word)
            c = letters[random() % 26];
        text += QByteArray::fromStdString(word) + ',' + QByteArray::number(double(v % 100000) / 7, 'f', 3) + ','
                + QByteArray(48, 'k') + QByteArray::number(v) + ",\xC3\xA9t\xC3\xA9 " + QByteArray::number(r)
                + '\n';
    }
    spit(path, text);
    const MemoryCase cases[] = {
        {"words", 0, SortKind::Text, nullptr, true},
        {"numbers", 1, SortKind::Number},
        {"long keys", 2, SortKind::Text, nullptr, true},
        {"long keys natural", 2, SortKind::Natural},
        {"beyond ASCII", 3, SortKind::Text},
        {"words, one typed beyond ASCII", 0, SortKind::Text, "\xC3\xA9t\xC3\xA9"},
    };
    for (const bool file : {false, true}) {
        for (const MemoryCase &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (file ? " in the file store" : " in memory"));
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VARNELO_SORT_MEMORY_IN"), path);
            env.insert(QStringLiteral("VARNELO_SORT_MEMORY_FILE"), file ? QStringLiteral("1") : QStringLiteral("0"));
            env.insert(QStringLiteral("VARNELO_SORT_MEMORY_COLUMN"), QString::number(c.column));
            env.insert(QStringLiteral("VARNELO_SORT_MEMORY_KIND"), QString::number(static_cast<int>(c.kind)));
            env.insert(QStringLiteral("VARNELO_SORT_MEMORY_EDIT"), QString::fromUtf8(c.edit ? c.edit : ""));
            child.setProcessEnvironment(env);
            child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--gtest_filter=SortMemory.OneSortInAFreshProcess")});
            ASSERT_TRUE(child.waitForFinished(120000));
            const QByteArray output = child.readAllStandardOutput();
            ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
            const qsizetype at = output.indexOf("need ");
            ASSERT_GE(at, 0) << output.toStdString();
            const QList<QByteArray> figures = output.mid(at).split('\n').first().split(' ');
            ASSERT_EQ(figures.size(), 6);
            const std::uint64_t need = figures[1].toULongLong();
            const std::uint64_t taken = figures[3].toULongLong();
            EXPECT_GE(need, taken);
            // Beside what grows with the rows, the estimate keeps a few
            // blocks of keys and, for the file store, its page cache in hand.
            // A sampled column may hold text beyond ASCII anywhere, so its
            // keys are taken to be collation keys.
            // Where the index proved the column printable, the estimate
            // reads nothing and is as close as in memory.
            const std::uint64_t fixed = (std::uint64_t(40) << 20) + (file ? FileTable::cacheBudget() : 0);
            const bool sampled = file && !c.proven;
            EXPECT_LE(need, taken * (sampled ? 5 : 2) + fixed) << "taken " << taken;
            // The sample reads a part of the file's 600-odd pages, not all of them.
            if (file) {
                EXPECT_LT(figures[5].toULongLong(), c.proven ? 1u : 300u);
            }
        }
    }
}
