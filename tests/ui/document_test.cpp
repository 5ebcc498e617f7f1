// The document's file without a window: load, reopen, the saves, where the
// table came from, and the failures a caller acts on.
#include "ui/tabledocument.h"

#include "table/rowfilter.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each test gets its own temporary directory and a fresh document, so the same file names can be
// used in several tests. The directory is deleted with the fixture.
class DocumentTest : public ::testing::Test
{
protected:
    // Returns the full path for the document to open. The file is closed when the function
    // returns, so the bytes are on hand for the next reader.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    // Gives the raw bytes, line ends included. A file that cannot be opened reads as empty, so an
    // expected text that is not empty also proves that the file exists.
    QByteArray read(const QString &name) const
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    TableDocument document;
};

TEST_F(DocumentTest, OpenSaveAndSaveAsRememberWhereTheTableCameFrom)
{
    const QString file = write(QStringLiteral("a.csv"), "a;b\r\nc;d\r\n");
    ASSERT_TRUE(document.open(file, SeparatorRule::Sniff));
    EXPECT_EQ(document.CurrentFile(), file);
    EXPECT_EQ(document.Separator(), ';');
    EXPECT_EQ(document.grid().Cells(1, 1), QByteArray("d"));
    const FileSource opened = document.source();
    EXPECT_EQ(opened.path, file);
    // Two lines of three characters, each ended by "\r\n": 2 * (3 + 2) = 10 bytes.
    EXPECT_EQ(opened.size, 10);
    EXPECT_EQ(opened.modified, QFileInfo(file).lastModified());
    EXPECT_NE(opened.inode, 0u);
    // FileSource::of looks at the disk anew, so equality means that the document's note of the
    // file still matches what is there.
    EXPECT_EQ(opened, FileSource::of(file));

    document.setCell(0, 0, "edited");
    ASSERT_TRUE(document.isModified());
    ASSERT_TRUE(document.save());
    EXPECT_FALSE(document.isModified());
    EXPECT_EQ(read(QStringLiteral("a.csv")), QByteArray("edited;b\r\nc;d\r\n"));
    // Written through a new file renamed over the old one.
    EXPECT_EQ(document.source(), FileSource::of(file));

    const QString copy = dir.filePath(QStringLiteral("b.csv"));
    // Changing the separator does not split the cells again; it takes effect in the file written
    // next.
    document.setSeparator(',');
    ASSERT_TRUE(document.saveAs(copy));
    EXPECT_EQ(document.CurrentFile(), copy);
    EXPECT_EQ(document.source().path, copy);
    EXPECT_EQ(read(QStringLiteral("b.csv")), QByteArray("edited,b\r\nc,d\r\n"));

    // The path of the failed load must not replace the current one, or a later save would go to
    // the wrong file.
    const Result<void> missing = document.open(dir.filePath(QStringLiteral("none.csv")), SeparatorRule::Sniff);
    EXPECT_FALSE(missing);
    EXPECT_TRUE(missing.error().startsWith(QStringLiteral("Cannot open file")));
    EXPECT_EQ(document.CurrentFile(), copy) << "a failed load leaves the document";
}

TEST_F(DocumentTest, SaveVisibleWritesTheFilteredRowsAndLeavesTheDocument)
{
    const QString file = write(QStringLiteral("a.csv"), "k,v\r\nx,1\r\ny,2\r\nx,3\r\n");
    ASSERT_TRUE(document.open(file, SeparatorRule::Comma));
    document.grid().setFixedRows(1);
    // The list names the grid rows that stay visible: header row 0 and rows 1 and 3, whose first
    // column is "x". Row 2 with "y" must be missing from the file.
    document.showRows({0, QStringLiteral("x"), false, false}, {0, 1, 3});
    document.setCell(1, 1, "10");
    const QString visible = dir.filePath(QStringLiteral("v.csv"));
    // The ';' counts for this file alone. Unlike saveAs, this leaves the document's path, its
    // separator and its unsaved state as they were.
    ASSERT_TRUE(document.saveVisible(visible, ';'));
    EXPECT_EQ(read(QStringLiteral("v.csv")), QByteArray("k;v\r\nx;10\r\nx;3\r\n"));
    EXPECT_EQ(document.CurrentFile(), file);
    EXPECT_TRUE(document.isModified());
    EXPECT_EQ(document.Separator(), ',');
}

// Where the caller asks before writing '?', the failure says so by its code.
TEST_F(DocumentTest, AnEncodingThatCannotHoldTheTableFailsWithItsCodeUntilSubstitutionIsAllowed)
{
    const QString file = write(QStringLiteral("l.csv"), "caf\xE9\r\n");
    ASSERT_TRUE(document.open(file, SeparatorRule::Comma));
    // The byte E9 is "é" in windows-1252. The grid holds UTF-8, so the cell becomes the two bytes
    // C3 A9.
    ASSERT_TRUE(document.reopen(TextEncoding{EncodingKind::Legacy, "windows-1252"}));
    EXPECT_EQ(document.grid().Cells(0, 0), QByteArray("caf\xC3\xA9"));
    document.setCell(0, 0, "\xE2\x82\xAC\xE2\x98\x83"); // the euro sign and a snowman
    // Both ways of saving go through the same refusal and the same substitution, and both write to
    // the file that was opened.
    for (const bool visible : {false, true}) {
        SCOPED_TRACE(visible);
        const auto save = [&](bool substitute) {
            return visible ? document.saveVisible(file, ',', substitute) : document.save(substitute);
        };
        const Result<void> refused = save(false);
        EXPECT_EQ(refused.fault(), Fault::CannotEncode);
        // A refused save must not touch the file: the old bytes are still there, not a part of the
        // new text.
        EXPECT_EQ(read(QStringLiteral("l.csv")), QByteArray("caf\xE9\r\n"));
        ASSERT_TRUE(save(true));
        // windows-1252 has the euro sign at 80 but no snowman, so only the second character turns
        // into '?'.
        EXPECT_EQ(read(QStringLiteral("l.csv")), QByteArray("\x80?\r\n"));
        // Puts the old bytes back, since the second round again expects them after its refusal.
        // The cell still holds the snowman, as the substitution changes the file and not the
        // table.
        write(QStringLiteral("l.csv"), "caf\xE9\r\n");
    }
}

// Reopen reads the file again with the separator and the header row in use.
TEST_F(DocumentTest, ReopenKeepsTheSeparatorAndTheHeaderRow)
{
    const QString file = write(QStringLiteral("r.csv"), "n|m\r\n\xE9|b\r\n");
    ASSERT_TRUE(document.open(file, SeparatorRule::Pipe));
    document.grid().setFixedRows(1);
    ASSERT_TRUE(document.reopen(TextEncoding{EncodingKind::Legacy, "windows-1252"}));
    EXPECT_EQ(document.Separator(), '|');
    EXPECT_EQ(document.grid().FixedRows(), 1);
    EXPECT_EQ(document.grid().Cells(0, 1), QByteArray("\xC3\xA9"));
    // Reading the file again leaves no earlier steps, which would refer to the cells as they were
    // before.
    EXPECT_FALSE(document.undoStack().canUndo());
}

// Every operation of the document is one step that undo takes back whole:
// extent, header row, widths, current cell and the cells, also those stored
// beyond the extent.
TEST_F(DocumentTest, EveryStepUndoneAndRedoneLeavesTheTableExactlyAsBefore)
{
    // Holds all that a step may change. The defaulted comparison covers every member, so a step
    // that restores the cells but loses a width or the current cell fails.
    struct Snapshot {
        int cols, rows, fixedRows, col, row;
        QList<int> widths;
        QList<QByteArray> cells;
        bool operator==(const Snapshot &) const = default;
    };
    const auto snapshot = [this] {
        const StringGrid &g = document.grid();
        Snapshot s{g.ColCount(), g.RowCount(), g.FixedRows(), g.Col(), g.Row(), {}, {}};
        for (int c = 0; c < g.ColCount(); ++c)
            s.widths.append(g.ColWidths(c));
        // The area is fixed at 5 columns by 7 rows, the largest counts the cases reach, and not
        // taken from the grid. Texts outside the present extent are therefore compared as well.
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c)
                s.cells.append(g.Cells(c, r));
        return s;
    };
    struct Case {
        const char *name;
        std::function<void()> step;
    };
    const Case cases[] = {
        {"setCell", [&] { document.setCell(1, 2, "new"); }},
        {"fewer columns", [&] { document.setColCount(2, u"stepremovecol"); }},
        {"more rows", [&] { document.setRowCount(7, u"stepaddrow"); }},
        {"deleteRow", [&] { document.deleteRow(1); }},
        {"reorderRows", [&] { document.reorderRows({2, 0, 1}); }},
        {"setRange growing", [&] { document.setRange(2, 2, {3, 5}, {"a", "b", "c", "d"}, u"steppaste", 5, 6); }},
        {"insertRows", [&] { document.insertRows(1, 2, u"stepinsertrow"); }},
        {"removeRows", [&] { document.removeRows({0, 2}, u"stepdeleterows"); }},
        {"insertCols", [&] { document.insertCols(0, 1, u"stepinsertcol"); }},
        {"removeCols", [&] { document.removeCols(1, 2, u"stepdeletecols"); }},
    };
    const QString file = write(QStringLiteral("u.csv"), "h,q,r,hid\r\n3,c,d,x3\r\n1,e,f,x1\r\n2,g,h,x2\r\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Loading again for each case gives an empty undo stack, an unmodified document and the
        // same cells.
        ASSERT_TRUE(document.open(file, SeparatorRule::Comma));
        StringGrid &g = document.grid();
        g.setColCount(3); // text stays stored in the hidden column
        // This setup goes to the grid directly and makes no step, which is why the count below is
        // exactly 1.
        g.setFixedRows(1);
        // Each column gets its own width, 40, 41 and 42, so that a width moved to another column
        // shows up.
        for (int col = 0; col < g.ColCount(); ++col)
            g.setColWidths(col, 40 + col);
        g.setCol(1);
        g.setRow(2);
        const Snapshot before = snapshot();
        c.step();
        const Snapshot after = snapshot();
        // Without a visible change, the comparison after the undo would pass for a step that does
        // nothing.
        EXPECT_FALSE(after == before);
        ASSERT_TRUE(document.undoStack().canUndo());
        EXPECT_EQ(document.undoStack().count(), 1);
        document.undoStack().undo();
        EXPECT_TRUE(snapshot() == before);
        // Undoing the only step leads back to the loaded state, so the document no longer counts
        // as changed.
        EXPECT_FALSE(document.isModified());
        document.undoStack().redo();
        EXPECT_TRUE(snapshot() == after);
    }
}

} // namespace
