/*
 * Compares the preview of a save with the file that the save then writes. A case is written to a
 * temporary file, loaded into a grid, edited and perhaps given another format. The preview is
 * taken, the grid is saved under a second name, and both files are read back as lists of records.
 * The counts must match the case, the listed rows must match the records they name, and the
 * records left over on both sides must be the same. Two shorter tests check the format flags and
 * the limit on listed rows.
 */
#include "table/csvfile.h"
#include "table/parsedtable.h"
#include "table/savepreview.h"
#include "table/stringgrid.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace {

// Turns a separator into the rule for reading with it, so that a file is read back with a known
// separator and not a guessed one. A character without a case of its own falls to the pipe.
SeparatorRule ruleOf(char separator)
{
    switch (separator) {
    case ',': return SeparatorRule::Comma;
    case ';': return SeparatorRule::Semicolon;
    case '\t': return SeparatorRule::Tab;
    default: return SeparatorRule::Pipe;
    }
}

// Every record of a file exactly as it stands (line end included), in the
// table's bytes.
std::vector<QByteArray> records(const QString &path, const CsvFormat &format)
{
    // The encoding is handed to the reader only when it isn't UTF-8. Otherwise the pointer is
    // null.
    const bool transcoded = !format.encoding.isUtf8();
    Result<LoadedFile> loaded
        = readCsvFile(path, ruleOf(format.separator), nullptr, transcoded ? &format.encoding : nullptr);
    EXPECT_TRUE(loaded.ok());
    std::vector<QByteArray> out;
    // The expectation above records a failure but doesn't stop, and there is no table to read
    // after it.
    if (!loaded.ok())
        return out;
    const ParsedTable &t = *loaded->table;
    for (std::uint64_t p = 0; p < t.rowCount; ++p) {
        // The size reserves room for the row, and the copy returns the end of what it wrote, so
        // the array is cut to the real length.
        QByteArray bytes(static_cast<qsizetype>(t.originalRowSize(p)), 0);
        bytes.truncate(t.copyOriginalRow(p, bytes.data()) - bytes.data());
        out.push_back(bytes);
    }
    return out;
}

// Removes the whole run of line end characters: "a\r\n" becomes "a", and a line without an end
// stays as it is.
QByteArray stripped(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

struct Case {
    const char *name;
    QByteArray file; // empty: an untitled table
    std::function<void(StringGrid &)> edit;
    std::function<void(CsvFormat &)> reformat;
    // The moved count overlaps the others: reversing four rows gives 4 unchanged and 3 moved,
    // since one row can be taken as having stayed in place.
    std::uint64_t unchanged, rewritten, added, removed, moved;
};

// The preview against what the save really writes: each listed row is the
// saved and the read line it names, and the rows it calls unchanged are the
// file's rows that it neither removes nor rewrites.
TEST(SavePreview, PredictsWhatTheSaveWritesRowByRow)
{
    const auto none = [](StringGrid &) {};
    const auto same = [](CsvFormat &) {};
    // A new separator rewrites even a row with a single field. A new encoding or line end alone
    // leaves rows unchanged, since those are changes of the whole file. In the line end case only
    // the row with the edited cell counts as rewritten.
    const Case cases[] = {
        {"untouched", "a,b\r\nc,d\r\n\"e,1\",f\r\n", none, same, 3, 0, 0, 0, 0},
        {"edited cell", "a,b\r\nc,d\r\n\"e,1\",f\r\n",
         [](StringGrid &g) { g.setCells(1, 2, "F\"x"); }, same, 2, 1, 0, 0, 0},
        {"typed back as read", "a,b\r\nc,d\r\n",
         [](StringGrid &g) { g.setCells(0, 1, "x"); g.setCells(0, 1, "c"); }, same, 2, 0, 0, 0, 0},
        {"sorted", "k,v\r\n3,c\r\n1,a\r\n2,b\r\n",
         [](StringGrid &g) { g.permuteRows(1, {1, 2, 0}); }, same, 4, 0, 0, 0, 1},
        {"reversed", "1\n2\n3\n4\n", [](StringGrid &g) { g.permuteRows(0, {3, 2, 1, 0}); }, same, 4, 0, 0, 0, 3},
        {"row inserted and row deleted", "a,b\r\nc,d\r\ne,f\r\n",
         [](StringGrid &g) {
             // After the insertion the grid has four rows and "e,f" is row 3, so that is the one
             // removed.
             g.insertRows(1, 1);
             g.setCells(0, 1, "new");
             g.removeRows(3, 1);
         },
         same, 2, 0, 1, 1, 0},
        {"rows hidden below the count", "a\r\nb\r\nc\r\n", [](StringGrid &g) { g.setRowCount(1); }, same, 1, 0, 0, 2, 0},
        {"column added", "a,b\r\nc,d\r\n", [](StringGrid &g) { g.insertCols(2, 1); }, same, 0, 2, 0, 0, 0},
        {"separator changed", "a,b\r\nc\r\n", none, [](CsvFormat &f) { f.separator = ';'; }, 0, 2, 0, 0, 0},
        // Read as data only because no quote followed it: moved up, it is quoted.
        {"open quote moved from the end", "a,b\r\n\"x,c\r\nd,e\r\n",
         [](StringGrid &g) { g.permuteRows(0, {1, 0, 2}); }, same, 2, 1, 0, 0, 1},
        {"encoding changed", "a,b\r\n\xC3\xA9,d\r\n", none,
         [](CsvFormat &f) { f.encoding.kind = EncodingKind::Utf16LE; }, 2, 0, 0, 0, 0},
        {"line end changed", "a,b\r\nc,d\r\n", [](StringGrid &g) { g.setCells(0, 0, "A"); },
         [](CsvFormat &f) { f.lineEnd = LineEnd::Lf; }, 1, 1, 0, 0, 0},
        // The last line had no line end; a row after it gives it one.
        {"last line no longer last", "a,b\r\nc,d", [](StringGrid &g) {
             // Here "c,d" gains only a line end, so it counts as rewritten although its text is
             // the same.
             g.insertRows(2, 1);
             g.setCells(0, 2, "e");
         },
         same, 1, 1, 1, 0, 0},
        {"header row", "name,size\r\nx,1\r\n", [](StringGrid &g) {
             // The fixed row is still a record of the file, so editing it counts as one rewritten
             // row.
             g.setFixedRows(1);
             g.setCells(1, 0, "bytes");
         },
         same, 1, 1, 0, 0, 0},
        {"untitled", "", [](StringGrid &g) {
             // Without a file both rows are added, the empty second one included.
             g.setRowCount(2);
             g.setColCount(2);
             g.setCells(0, 0, "a b");
         },
         same, 0, 0, 2, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory per case, deleted with its files when the case ends.
        QTemporaryDir dir;
        const QString original = dir.filePath(QStringLiteral("in.csv"));
        const QString saved = dir.filePath(QStringLiteral("out.csv"));
        StringGrid grid;
        CsvFormat format;
        std::vector<QByteArray> before;
        if (!c.file.isEmpty()) {
            QFile f(original);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.file);
            f.close();
            Result<LoadedFile> loaded = readCsvFile(original, SeparatorRule::Sniff);
            ASSERT_TRUE(loaded.ok());
            // Takes the format found by sniffing, so the records below are split the same way as
            // the loaded table.
            format = {loaded->separator, loaded->encoding, loaded->lineEnd};
            before = records(original, format);
            // The table moves into the grid, so the values needed from the loaded file are taken
            // before this.
            loadTable(grid, std::move(loaded->table));
        } else {
            resetTable(grid);
        }
        c.edit(grid);
        c.reformat(format);

        const SavePreview preview = previewSave(grid, format);
        // The save goes to a second path and leaves the original file as it was.
        ASSERT_TRUE(saveCsvFile(grid, saved, format).ok());
        // Read with the changed format: after a switch to semicolons the saved file must be split
        // at them.
        const std::vector<QByteArray> after = records(saved, format);

        EXPECT_EQ(preview.hasFile, !c.file.isEmpty());
        EXPECT_EQ(preview.fileRows, before.size());
        EXPECT_EQ(preview.saveRows, after.size());
        EXPECT_EQ(preview.unchanged, c.unchanged);
        EXPECT_EQ(preview.rewritten, c.rewritten);
        EXPECT_EQ(preview.added, c.added);
        EXPECT_EQ(preview.removed, c.removed);
        EXPECT_EQ(preview.moved, c.moved);

        // When the save changes line ends throughout, they are left out of the comparison.
        // Otherwise they count, so "c,d" and "c,d\r\n" are different rows.
        const auto compared = [&](const QByteArray &line) {
            return preview.lineEndChanges() ? stripped(line) : line;
        };
        // Marks the records that the preview lists. Those still unmarked at the end are the ones
        // it calls unchanged.
        std::vector<bool> fileRowSeen(before.size());
        std::vector<bool> saveRowSeen(after.size());
        for (const SavePreview::Row &row : preview.rewrittenRows) {
            // These stop the test on failure because the row numbers are used as indexes right
            // after.
            ASSERT_LT(row.fileRow, std::ssize(before));
            ASSERT_LT(row.saveRow, std::ssize(after));
            const QByteArray &was = before[static_cast<std::size_t>(row.fileRow)];
            const QByteArray &is = after[static_cast<std::size_t>(row.saveRow)];
            EXPECT_EQ(row.oldText, stripped(was));
            EXPECT_EQ(row.newText, stripped(is));
            EXPECT_NE(compared(was), compared(is));
            // True only when the texts agree without their line ends, as for a former last line
            // that got one.
            EXPECT_EQ(row.lineEndOnly, stripped(was) == stripped(is));
            fileRowSeen[static_cast<std::size_t>(row.fileRow)] = true;
            saveRowSeen[static_cast<std::size_t>(row.saveRow)] = true;
        }
        // Added rows have a place only in the saved file, and removed rows below only in the
        // original.
        for (const SavePreview::Row &row : preview.addedRows) {
            ASSERT_LT(row.saveRow, std::ssize(after));
            EXPECT_EQ(row.newText, stripped(after[static_cast<std::size_t>(row.saveRow)]));
            saveRowSeen[static_cast<std::size_t>(row.saveRow)] = true;
        }
        for (const SavePreview::Row &row : preview.removedRows) {
            ASSERT_LT(row.fileRow, std::ssize(before));
            EXPECT_EQ(row.oldText, stripped(before[static_cast<std::size_t>(row.fileRow)]));
            fileRowSeen[static_cast<std::size_t>(row.fileRow)] = true;
        }
        // Records not listed must be the same on both sides. Sorting sets aside the order, which
        // moved rows change, but still counts duplicates. This holds while the lists are complete,
        // which the few rows of these cases ensure.
        std::vector<QByteArray> keptBefore;
        std::vector<QByteArray> keptAfter;
        for (std::size_t i = 0; i < before.size(); ++i)
            if (!fileRowSeen[i])
                keptBefore.push_back(compared(before[i]));
        for (std::size_t i = 0; i < after.size(); ++i)
            if (!saveRowSeen[i])
                keptAfter.push_back(compared(after[i]));
        std::sort(keptBefore.begin(), keptBefore.end());
        std::sort(keptAfter.begin(), keptAfter.end());
        EXPECT_EQ(keptBefore, keptAfter);
    }
}

TEST(SavePreview, NamesTheFormatChanges)
{
    StringGrid grid;
    csvtogrid(grid, QByteArrayView("a,b\r\n"), ',');
    CsvFormat format{',', {}, LineEnd::CrLf};
    EXPECT_TRUE(previewSave(grid, format).changesNothing());
    // The encoding keeps its default value, so only the other two flags may be set.
    format = {';', {}, LineEnd::Lf};
    const SavePreview preview = previewSave(grid, format);
    EXPECT_TRUE(preview.separatorChanges());
    EXPECT_TRUE(preview.lineEndChanges());
    EXPECT_FALSE(preview.encodingChanges());
    EXPECT_FALSE(preview.changesNothing());
}

// Only the first rows are listed; the rest are counted.
TEST(SavePreview, ListsTheFirstRowsAndCountsTheRest)
{
    QByteArray text;
    // Five rows more than the preview lists, so the limit is sure to be reached.
    const int rows = static_cast<int>(SavePreview::Listed) + 5;
    for (int r = 0; r < rows; ++r)
        text += QByteArray::number(r) + "\n";
    StringGrid grid;
    csvtogrid(grid, text, ',');
    for (int r = 0; r < rows; ++r)
        grid.setCells(0, r, "x" + QByteArray::number(r));
    // LF matches the line ends of the text, so the rows are rewritten for their edited cells
    // alone.
    const SavePreview preview = previewSave(grid, CsvFormat{',', {}, LineEnd::Lf});
    EXPECT_EQ(preview.rewritten, static_cast<std::uint64_t>(rows));
    ASSERT_EQ(preview.rewrittenRows.size(), SavePreview::Listed);
    // The last listed row has index Listed - 1, and with rows being Listed + 5 that is rows - 6.
    // So the list holds the first rows in order, while the count covers them all.
    EXPECT_EQ(preview.rewrittenRows.back().newText, "x" + QByteArray::number(rows - 6));
}

} // namespace
