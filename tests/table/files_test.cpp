/*
 * Takes CSV bytes through the whole round trip: readCsvFile yields a table with its separator and
 * encoding, csvtogrid or loadTable moves that table into a StringGrid, and saveCsvFile writes the
 * grid out so that the bytes can be compared. Further tests drive parseCsv's row limit,
 * resetTable, sortgrid and findcell on small grids built from literals. Files written here go into
 * a temporary directory of the test's own. The memory cap and the choice of store belong to the
 * whole process, so a test that sets them has to put them back before the next one runs.
 */
#include "base/fileio.h"
#include "base/memorybudget.h"
#include "table/cellcollator.h"
#include "table/csvparser.h"
#include "table/csvfile.h"
#include "table/filetable.h"
#include "table/sortgrid.h"
#include "table/stringgrid.h"
#include "tests/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

namespace {

QString testData(const char *name)
{
    // The macro must expand to a string literal, because it is joined with "/" at compile time
    // inside QStringLiteral.
    return QStringLiteral(VARNELO_TEST_DATA "/") + QString::fromLatin1(name);
}

TEST(CsvFiles, BrokenFilesReadByTheReaderRules)
{
    // The NUL case passes explicit lengths, since a QByteArray made from a bare literal would end
    // at the first NUL. "Stra\xDF" "e" is split because the hex escape would otherwise take the e
    // as one more digit.
    const struct {
        const char *file;
        char separator;
        QList<QList<QByteArray>> rows;
    } cases[] = {
        // The open quote runs to the end of the text, so it is data and the
        // rows after it stay rows.
        {"csv/unclosed-quote.csv", ',', {{"id", "note"}, {"1", "\"open"}, {"2", "two"}}},
        {"csv/nul-bytes.csv", ',', {{QByteArray("a\0b", 3), "c"}, {QByteArray(1, '\0'), "d"}}},
        {"csv/legacy-cp1252.csv", ';', {{"Caf\xE9", "Stra\xDF" "e"}, {"x;y", "z"}}},
        {"csv/mixed-line-ends.csv", ',', {{"a", "b"}, {"c", "d"}, {"e", "f"}, {"", ""}, {"g", ""}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Result<LoadedFile> loaded = readCsvFile(testData(c.file), SeparatorRule::Sniff);
        ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
        EXPECT_EQ(loaded->separator, c.separator);
        StringGrid g;
        // Only the table is moved out; the separator is a field of its own and can still be read
        // from loaded afterwards.
        ASSERT_TRUE(csvtogrid(g, std::move(loaded->table)));
        // Asserted rather than expected, because the loop below indexes c.rows by the grid's rows
        // and would run past its end if the counts differed.
        ASSERT_EQ(g.RowCount(), c.rows.size());
        EXPECT_EQ(g.ColCount(), 2);
        for (int r = 0; r < g.RowCount(); ++r) {
            for (int col = 0; col < 2; ++col)
                EXPECT_EQ(g.Cells(col, r), c.rows[r][col]) << col << "," << r;
        }
    }
}

TEST(CsvFiles, LegacyAndNulBytesAreSavedBackByteForByte)
{
    QTemporaryDir dir;
    for (const char *file : {"csv/legacy-cp1252.csv", "csv/nul-bytes.csv"}) {
        SCOPED_TRACE(file);
        Result<LoadedFile> loaded = readCsvFile(testData(file), SeparatorRule::Sniff);
        ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
        StringGrid g;
        ASSERT_TRUE(csvtogrid(g, std::move(loaded->table)));
        const QString again = dir.filePath(QStringLiteral("again.csv"));
        // Saving with the sniffed separator matters here: the two inputs use different ones, ';'
        // and ',', and a fixed choice would change the bytes of one of them.
        ASSERT_EQ(saveCsvFile(g, again, loaded->separator).error(), QString());
        EXPECT_EQ(slurp(again), slurp(testData(file)));
    }
}

TEST(CsvFiles, MissingFileGivesTheOpenMessageAndNoTable)
{
    const QString path = QStringLiteral("/nonexistent/dir/x.csv");
    Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Sniff);
    EXPECT_FALSE(loaded.ok());
    EXPECT_TRUE(loaded.error().startsWith(QStringLiteral("Cannot open file \"/nonexistent/dir/x.csv\". ")))
        << loaded.error().toStdString();
    // The fixed text around the path is 21 characters, 18 before it and 3 after. Exceeding
    // path.size() + 22 therefore takes at least two characters of reason after the prefix checked
    // above.
    EXPECT_GT(loaded.error().size(), path.size() + 22) << "the system's reason follows";
}

TEST(CsvFiles, SeparatorRuleDecidesHowLinesSplit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("semi.csv"));
    spit(path, "a;b\r\nc;d\r\n");
    Result<LoadedFile> sniffed = readCsvFile(path, SeparatorRule::Sniff);
    ASSERT_TRUE(sniffed.ok());
    // The same bytes are read twice: sniffed they split at ';', while the Comma rule overrides
    // what the text suggests and leaves each line as one cell.
    EXPECT_EQ(sniffed->separator, ';');
    Result<LoadedFile> comma = readCsvFile(path, SeparatorRule::Comma);
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, std::move(comma->table)));
    EXPECT_EQ(g.ColCount(), 1);
    // Cells takes the column first, then the row, so this is the second line.
    EXPECT_EQ(g.Cells(0, 1), QByteArray("c;d"));
}

TEST(CsvFiles, EmptyFileReadsAsNoLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.csv"));
    spit(path, {});
    Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Sniff);
    ASSERT_TRUE(loaded.ok());
    // With no text to judge by, sniffing falls back to ';'.
    EXPECT_EQ(loaded->separator, ';');
    StringGrid g;
    g.setCells(0, 0, "stays");
    // A table without lines makes csvtogrid return false and leave the grid alone, so a cell set
    // beforehand is still there. loadTable treats the same input differently: it shows the initial
    // grid.
    EXPECT_FALSE(csvtogrid(g, std::move(loaded->table)));
    EXPECT_EQ(g.Cells(0, 0), QByteArray("stays"));
}

TEST(CsvFiles, SaveWritesCrLfAndRereadsByteForByte)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    // The quoted fields differ in what they hold: the separator, a blank, and quotes that are
    // doubled inside. Dropping or adding quotes on any of them would show in the byte comparison.
    const QByteArray original("id;name\r\n1;\"Smith; John\"\r\n2;\"two words\"\r\n3;\"say \"\"x\"\"\"\r\n");
    spit(path, original);
    Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Sniff);
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, std::move(loaded->table)));
    const QString again = dir.filePath(QStringLiteral("again.csv"));
    ASSERT_EQ(saveCsvFile(g, again, ';').error(), QString());
    EXPECT_EQ(slurp(again), original);
}

// "a;b",c once loaded as two cells, saved as a;b,c and reopened as a | b,c.
TEST(CsvFiles, ACellHoldingTheOtherSeparatorSurvivesSaveAndReopen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    spit(path, "\"a;b\",c\r\n");
    Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Sniff);
    ASSERT_TRUE(loaded.ok());
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, std::move(loaded->table)));
    // Writes over the very file the grid was loaded from, as a plain save does.
    ASSERT_TRUE(saveCsvFile(g, path, loaded->separator).ok());
    EXPECT_EQ(slurp(path), QByteArray("\"a;b\",c\r\n"));
    Result<LoadedFile> again = readCsvFile(path, SeparatorRule::Sniff);
    ASSERT_TRUE(again.ok());
    // The text holds one ';' and one ',', but only the comma stands outside quotes. Sniffing finds
    // it again only because the save kept the quotes around a;b.
    EXPECT_EQ(again->separator, ',');
    StringGrid back;
    ASSERT_TRUE(csvtogrid(back, std::move(again->table)));
    EXPECT_EQ(back.ColCount(), 2);
    EXPECT_EQ(back.Cells(0, 0), QByteArray("a;b"));
    EXPECT_EQ(back.Cells(1, 0), QByteArray("c"));
}

TEST(CsvFiles, UnwritableTargetGivesTheCreateMessage)
{
    StringGrid g;
    const QString path = QStringLiteral("/nonexistent/dir/out.csv");
    // The directory does not exist, so creating the file fails before any cell matters; an empty
    // grid is enough.
    const QString error = saveCsvFile(g, path, ',').error();
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot create file \"/nonexistent/dir/out.csv\". ")))
        << error.toStdString();
}

// Lets the process hold no more than the given resident memory while it lives.
class BudgetCap
{
public:
    explicit BudgetCap(std::uint64_t bytes) { memorybudget::setCap(bytes); }
    // Runs also when an ASSERT leaves the test early. It sets Unlimited rather than the former
    // cap, so two of these must not be nested: the end of the inner one would lift the outer one's
    // limit.
    ~BudgetCap() { memorybudget::setCap(memorybudget::Unlimited); }
};

TEST(CsvFiles, AFileLargerThanTheMemoryBudgetIsRefusedBeforeReading)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    spit(path, QByteArray(10'000'000, 'x'));
    // A cap of 1,048,576 bytes against a file of 10,000,000. It must be a named object, as a
    // temporary would lift the cap again at the end of this statement.
    const BudgetCap cap(1 << 20);
    // Left to choose, the reader keeps such a file where it lies instead.
    const Result<LoadedFile> inPlace = readCsvFile(path, SeparatorRule::Sniff);
    ASSERT_TRUE(inPlace.ok()) << inPlace.error().toStdString();
    // A non-null file marks a table that reads from disk instead of holding the text in memory.
    EXPECT_NE(inPlace->file, nullptr);
    filestore::force(filestore::Choice::Memory);
    const Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Sniff);
    // Put back before the first check, so that a failing one cannot leave later tests forced into
    // memory.
    filestore::force(filestore::Choice::Auto);
    EXPECT_FALSE(loaded.ok());
    EXPECT_TRUE(loaded.error().startsWith(
        QStringLiteral("Cannot open file \"%1\". Not enough memory: the table needs about 13 MB, and ").arg(path)))
        << loaded.error().toStdString();
}

// A source without a size is stopped while it is read, not when memory is gone.
TEST(CsvFiles, AnEndlessSourceIsRefusedWhileReading)
{
    {
        // The inner scope ends the cap before the fork below, so the child is held by its
        // address-space limit alone.
        const BudgetCap cap(std::uint64_t(256) << 20);
        const Result<LoadedFile> loaded = readCsvFile(QStringLiteral("/dev/zero"), SeparatorRule::Sniff);
        EXPECT_EQ(loaded.error(), QStringLiteral("Cannot open file \"/dev/zero\". Not enough memory."));
        const Result<QByteArray> read = fileio::readWholeFile(QStringLiteral("/dev/zero"));
        EXPECT_EQ(read.error(), QStringLiteral("Cannot open file \"/dev/zero\". Not enough memory."));
    }
    // The same under a real limit of the process (here its address space),
    // where nothing but the system's own figures can tell. AddressSanitizer
    // reserves terabytes of address space for itself and cannot run so limited.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address-space limit leaves no room for the sanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    // Clang tells of the sanitizer through __has_feature, GCC through its own macro. The check is
    // nested because a preprocessor without __has_feature could not parse the call in a shared
    // condition. Skipping returns from the test, but the capped half above has run by then.
    GTEST_SKIP() << "the address-space limit leaves no room for the sanitizer";
#endif
#endif
    // The limit is set in a child so that the test process keeps its own address space unbounded.
    // The child leaves through _exit, which runs no exit handlers and no further tests. If the
    // read hangs, the alarm ends the child by signal and the parent reports it as killed.
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(120);
        QFile status(QStringLiteral("/proc/self/status"));
        status.open(QIODevice::ReadOnly);
        const QByteArray text = status.readAll();
        const qsizetype at = text.indexOf("VmSize:");
        // Takes the text after the 7 characters of "VmSize:" up to the line end and keeps the
        // number before the unit, which is in kB: 123456 kB becomes 126,418,944 bytes.
        const rlim_t used = rlim_t(text.mid(at + 7, text.indexOf('\n', at) - at - 7).trimmed().split(' ')[0].toULongLong())
            * 1024;
        // The limit is what the process already uses plus 384 MiB, since a fixed figure could lie
        // below what the program and its libraries have mapped. Only the soft limit is lowered.
        const rlimit limit{used + (rlim_t(384) << 20), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(3);
        const Result<LoadedFile> loaded = readCsvFile(QStringLiteral("/dev/zero"), SeparatorRule::Sniff);
        ::_exit(loaded.error().startsWith(QStringLiteral("Cannot open file \"/dev/zero\". Not enough memory")) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    // Exit code 0 means the expected message came, 1 that the read ended otherwise, and 3 that the
    // limit could not be set.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(CsvFiles, ParsingStopsAsSoonAsThereAreTooManyRows)
{
    // Small texts take one thread, large ones two; either way the parse ends
    // with the exception and not with the process.
    for (const qsizetype size : {qsizetype(64), qsizetype(12) << 20}) {
        // Rows are 6 bytes, so the first size gives 11 rows in 66 bytes and the second exactly
        // 2,097,152 rows in 12 MiB.
        QByteArray text;
        while (text.size() < size)
            text += "row,1\n";
        HugeArray<char> block(static_cast<std::size_t>(text.size()));
        block.resize(static_cast<std::size_t>(text.size()));
        std::memcpy(block.data(), text.data(), static_cast<std::size_t>(text.size()));
        const auto rows = static_cast<std::uint64_t>(text.count('\n'));
        // The limit is inclusive: for the small text 10 is refused and 11, the exact count, is
        // accepted below.
        EXPECT_THROW(parseCsv(std::move(block), ',', nullptr, rows - 1), TooManyRows) << size;
        // The first block was moved into the parser, so the second parse needs a fresh copy of the
        // text.
        HugeArray<char> again(static_cast<std::size_t>(text.size()));
        again.resize(static_cast<std::size_t>(text.size()));
        std::memcpy(again.data(), text.data(), static_cast<std::size_t>(text.size()));
        EXPECT_EQ(parseCsv(std::move(again), ',', nullptr, rows)->rowCount, rows);
    }
}

TEST(ResetTable, NewGivesAnEmptySixByTwentyFour)
{
    StringGrid g;
    // The first line has eight fields, so the grid starts wider and shorter than the reset size: 8
    // columns by 3 rows.
    ASSERT_TRUE(csvtogrid(g, "a,b,c,d,e,f,g,h\r\n1\r\n2\r\n", ','));
    g.setFixedRows(1);
    g.setColWidths(0, 55);
    resetTable(g);
    EXPECT_EQ(g.ColCount(), 6);
    EXPECT_EQ(g.RowCount(), 24);
    EXPECT_EQ(g.FixedRows(), 0);
    EXPECT_EQ(g.ColWidths(0), 55) << "remaining columns keep their widths";
    g.setColCount(8);
    // This cell held "h" before the reset. Widening the grid again must show it empty, not bring
    // the old text back.
    EXPECT_EQ(g.Cells(7, 0), QByteArray());
}

TEST(SortAndFind, CaseInsensitiveOrderWithEmptyFirstAndHeaderKept)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "head,1\r\nb,2\r\nA,3\r\na,4\r\n,5\r\n", ','));
    g.setFixedRows(1);
    const CellCollator collator;
    // Sorting starts below the fixed rows; "head" would otherwise land after "b".
    sortgrid(g, 0, collator);
    EXPECT_EQ(g.Cells(0, 0), QByteArray("head"));
    EXPECT_EQ(g.Cells(0, 1), QByteArray());
    EXPECT_EQ(g.Cells(1, 1), QByteArray("5")) << "whole rows move";
    // Lower-cased so that "A" and "a" may come in either order; the order of ties is checked in
    // the next test.
    EXPECT_EQ(g.Cells(0, 2).toLower(), QByteArray("a"));
    EXPECT_EQ(g.Cells(0, 3).toLower(), QByteArray("a"));
    EXPECT_EQ(g.Cells(0, 4), QByteArray("b"));
}

// Keys longer than what the sort compares inline, equal keys and accents.
TEST(SortAndFind, LongKeysSortByCollationAndTiesKeepTheirOrder)
{
    // The stem is 34 bytes, so the keys first differ well past the part compared inline.
    const QByteArray stem("a-shared-stem-longer-than-sixteen-");
    StringGrid g;
    QByteArray text;
    const char *tails[] = {"zeta", "Beta", "beta", "alpha", "\xC3\xA9t\xC3\xA9", "ete", "BETA", "alpha"};
    int i = 0;
    // Column 1 records each row's place in the input, 0 to 7, which lets the checks below see
    // whether equal keys were swapped.
    for (const char *tail : tails)
        text += stem + tail + "," + QByteArray::number(i++) + "\r\n";
    ASSERT_TRUE(csvtogrid(g, text, ','));
    const CellCollator collator;
    sortgrid(g, 0, collator);
    for (int r = 1; r < g.RowCount(); ++r) {
        const int c = collator.compare(g.cellView(0, r - 1), g.cellView(0, r));
        EXPECT_LE(c, 0) << r;
        if (c == 0) {
            EXPECT_LT(g.Cells(1, r - 1).toInt(), g.Cells(1, r).toInt()) << "equal keys keep their order";
        }
    }
    // The two "alpha" rows came in at places 3 and 7 and must lead in that order.
    EXPECT_EQ(g.Cells(1, 0), QByteArray("3"));
    EXPECT_EQ(g.Cells(1, 1), QByteArray("7"));
    EXPECT_EQ(g.Cells(0, 7), stem + "zeta");
}

TEST(SortAndFind, NumbersSortAsText)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "9\r\n10\r\n", ','));
    sortgrid(g, 0, CellCollator());
    // Compared as text, "10" comes first because '1' sorts before '9'.
    EXPECT_EQ(g.Cells(0, 0), QByteArray("10"));
}

TEST(SortAndFind, FindMatchesWholeTextIgnoringCaseColumnByColumn)
{
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, "abcd, abc,x\r\nq,w,ABC\r\nz,Abc,y\r\n", ','));
    const CellCollator collator;
    int col = -1, row = -1;
    // Column 0 has only "abcd", which is longer than the needle. Column 1 then gives "Abc" in row
    // 2, although a search row by row would have met "ABC" in row 1 first.
    ASSERT_TRUE(findcell(g, "abc", collator, &col, &row));
    EXPECT_EQ(col, 1);
    EXPECT_EQ(row, 2) << "column 1 before column 2; the leading space does not match";
    EXPECT_FALSE(findcell(g, "missing", collator, &col, &row));
    ASSERT_TRUE(findcell(g, "\xC3\xA9", collator, &col, &row) == false);
}

// A big file is read in two halves at once; where they meet falls inside a
// row, and the BOM stays out of the first cell.
TEST(CsvFiles, ABigFileReadInHalvesKeepsEveryRow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    QByteArray text("\xEF\xBB\xBF");
    int rows = 0;
    // Stops just past 9 MiB, an uneven size. The row numbers grow in digits, so rows differ in
    // length, and each has a comma inside quotes that a wrong start in the middle would split.
    while (text.size() < (9 << 20) + 777) {
        text += QByteArray::number(rows) + ",\"q," + QByteArray::number(rows % 13) + "\",tail\r\n";
        ++rows;
    }
    spit(path, text);
    ReadProgress progress;
    Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Sniff, &progress);
    ASSERT_TRUE(loaded.ok()) << qPrintable(loaded.error());
    // The byte count includes the three bytes of the BOM, though no cell shows them.
    EXPECT_EQ(loaded->bytes, static_cast<std::uint64_t>(text.size()));
    // Reading counts for half the progress, parsing for the other half.
    EXPECT_EQ(progress.read.load(), text.size());
    EXPECT_EQ(progress.percent(), 100);
    StringGrid g;
    ASSERT_TRUE(csvtogrid(g, std::move(loaded->table)));
    ASSERT_EQ(g.RowCount(), rows);
    for (int r = 0; r < rows; ++r) {
        // Asserted so that one shifted row stops the test instead of failing for each row after
        // it. Row 0 must read "0", which also shows that the BOM is gone.
        ASSERT_EQ(g.Cells(0, r), QByteArray::number(r)) << "row " << r;
        ASSERT_EQ(g.Cells(1, r), "q," + QByteArray::number(r % 13)) << "row " << r;
    }
}

} // namespace

namespace {

// An untouched save of an empty file wrote New's 6 x 24 grid of separators.
TEST(CsvFiles, EmptyOrBomOnlyFileSavesAsItCame)
{
    QTemporaryDir dir;
    for (const QByteArray &bytes : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        const QString path = dir.filePath(QStringLiteral("empty.csv"));
        spit(path, bytes);
        Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Sniff);
        ASSERT_TRUE(loaded.ok());
        StringGrid g;
        // With no lines to show, loadTable gives the initial grid, yet the save below must still
        // write back only the bytes that came.
        loadTable(g, std::move(loaded->table));
        EXPECT_EQ(g.RowCount(), StringGrid::InitialRowCount);
        ASSERT_EQ(saveCsvFile(g, path, keptFormat(g, ';')).error(), QString());
        EXPECT_EQ(slurp(path), bytes);
        g.setCells(1, 1, "x");
        ASSERT_EQ(saveCsvFile(g, path, keptFormat(g, ';')).error(), QString());
        // One edit makes the whole grid count: 6 columns give 5 separators a row, and the two rows
        // spelled out plus 22 more make 24. A BOM that was there stays in front.
        EXPECT_EQ(slurp(path), bytes + QByteArray(";;;;;\r\n;x;;;;\r\n") + QByteArray(";;;;;\r\n").repeated(22));
    }
}

// Typed text went into a Windows-1252 file as UTF-8, and the file then mixed
// both; converting it to UTF-8 copied its Windows-1252 bytes unchanged.
TEST(CsvFiles, Windows1252FileKeepsTypedTextInWindows1252)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cp.csv"));
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    // Writes the bytes, loads them into g and returns the encoding found. It checks with EXPECT
    // because ASSERT contains a bare return, which a function with a result does not allow.
    const auto load = [&](const QByteArray &bytes, StringGrid &g) {
        spit(path, bytes);
        Result<LoadedFile> loaded = readCsvFile(path, SeparatorRule::Comma);
        EXPECT_TRUE(loaded.ok());
        const TextEncoding encoding = loaded->encoding;
        loadTable(g, std::move(loaded->table));
        return encoding;
    };
    // In Windows-1252 the typed ü goes out as FC and the euro sign as 80, while Ω has no byte
    // there and becomes '?'. The third file holds both a lone E9 and a UTF-8 ü, so typed text
    // stays UTF-8 beside the old byte.
    const struct {
        QByteArray file;
        const char *shown;
        QByteArray typed; // into cell (1, 0), as the window stores it (UTF-8)
        QByteArray saved;
        bool holds;
    } cases[] = {
        {"caf\xE9,\x80" "5\r\n", "Windows-1252", "Z\xC3\xBCrich \xE2\x82\xAC", "caf\xE9,Z\xFCrich \x80\r\n", true},
        {"caf\xE9,\x80" "5\r\n", "Windows-1252", "\xCE\xA9", "caf\xE9,?\r\n", false},
        {"caf\xE9,Z\xC3\xBCrich\r\n", "UTF-8 + Windows-1252", "\xC3\xA9", "caf\xE9,\xC3\xA9\r\n", true},
        {"cafe,x\r\n", "UTF-8", "\xC3\xA9", "cafe,\xC3\xA9\r\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        StringGrid g;
        const TextEncoding encoding = load(c.file, g);
        EXPECT_EQ(textencoding::displayName(encoding), QString::fromLatin1(c.shown));
        g.setCells(1, 0, c.typed);
        const CsvFormat format{',', encoding, LineEnd::CrLf};
        // With false as the last argument, text the encoding cannot hold makes the save fail with
        // CannotEncode; with true the save goes through and writes '?' in its place.
        const Result<void> strict = saveCsvFile(g, out, format, false);
        EXPECT_EQ(strict.ok(), c.holds);
        EXPECT_EQ(strict.fault() == Fault::CannotEncode, !c.holds);
        ASSERT_EQ(saveCsvFile(g, out, format, true).error(), QString());
        EXPECT_EQ(slurp(out), c.saved);
        // Reopened, it is the same kind of file again.
        StringGrid back;
        EXPECT_EQ(load(c.saved, back), encoding);
    }
    // Another encoding takes the Windows-1252 bytes as their characters.
    StringGrid g;
    load("caf\xE9,\x80" "5\r\n", g);
    for (const EncodingKind kind : {EncodingKind::Utf8, EncodingKind::Utf8Bom}) {
        // Here E9 becomes C3 A9 and 80 becomes E2 82 AC. The same grid is saved for both kinds, so
        // a save must not convert the cells it holds, or the second pass would encode them twice.
        ASSERT_EQ(saveCsvFile(g, out, CsvFormat{',', TextEncoding{kind, {}}, LineEnd::CrLf}).error(), QString());
        EXPECT_EQ(slurp(out), QByteArray(kind == EncodingKind::Utf8Bom ? "\xEF\xBB\xBF" : "")
                                  + "caf\xC3\xA9,\xE2\x82\xAC" "5\r\n");
    }
}

} // namespace
