#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CellCollator;
class FileTable;
class LiveRows;
struct ParsedTable;

// The document: a rectangle of byte-string cells addressed as Cells(col, row).
//
// The store is independent of the extent (ColCount x RowCount): lowering a count
// hides cells without erasing them, raising it shows them again. Only clear(),
// clearRow() and a new load erase text.
//
// A loaded file is kept as one byte block with compact per-cell lengths
// (ParsedTable); edits live beside it, so cells cost a few bytes each instead of
// one heap object. Reading or writing a cell and changing a count never cost time
// in proportion to the table. Rows and columns inserted or removed anywhere
// (insertRows, removeCols, ...) move row and column numbers, never cells.
class StringGrid final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StringGrid)

public:
    static constexpr int DefaultColWidth = 100;
    static constexpr int DefaultRowHeight = 15;
    static constexpr int InitialColCount = 6;
    static constexpr int InitialRowCount = 24;

    explicit StringGrid(QObject *parent = nullptr);
    ~StringGrid() override;

    // Stored text; empty if never written. Allowed outside the extent.
    QByteArray Cells(int ACol, int ARow) const;
    // The same without a copy; valid until the grid is next changed.
    QByteArrayView cellView(int ACol, int ARow) const;
    // Views of cells 0..count-1 of row r in one pass (what writers and exports
    // use); valid until the grid is next changed.
    void rowViews(int r, int count, std::vector<QByteArrayView> &out) const;
    // Where a walk along one row stands, for rowViews of a stretch. Valid
    // until the grid is next changed.
    struct RowCursor {
        int row = -1;
        int col = 0;
        std::uint32_t cell = 0;
        std::uint64_t pos = 0;
        // The row read whole, where it cannot be walked (moved columns, a
        // file read where it lies).
        std::vector<QByteArrayView> whole;
    };
    // Views of cells from..from+count-1 of row r. Stretch after stretch
    // left to right, a row of a million cells is read without a view of
    // each at once and without walking it from its start again.
    void rowViews(int r, int from, int count, QByteArrayView *out, RowCursor &cursor) const;
    // Views of cell c of rows from..to-1 (out holds to - from); valid until
    // the grid is next changed or this thread's next columnViews. Reads the loaded file in its order where the
    // rows are still its own, which a cellView a row cannot.
    void columnViews(int c, int from, int to, QByteArrayView *out) const;
    // Asks for row r's place in memory ahead of a scan that reads rows in
    // display order, which after a sort is far from file order: a scan at
    // row r hints row r + 2 * PrefetchRows, then row r + PrefetchRows.
    static constexpr int PrefetchRows = 16;
    void prefetchAhead(int r) const;
    // The row's first `fields` cells exactly as they stand in the loaded file
    // (joined by its separator, *separator), when the row is untouched and none
    // of its fields needed decoding. Lets the writer copy plain rows whole.
    bool rawRow(int r, QByteArrayView *bytes, int *fields, char *separator) const;
    // The loaded file's table (null for a table that came from no file).
    const ParsedTable *loadedTable() const;
    // True when row r shows a row of the loaded file that nobody changed since
    // (rows moved by a sort or a delete count as unchanged); *physical is its
    // row in loadedTable().
    bool untouchedRow(int r, std::uint64_t *physical) const;
    // The row of loadedTable() that row r was read as, changed since or not;
    // false for a row inserted since (or without a loaded table).
    bool loadedOrigin(int r, std::uint64_t *physical) const;
    // Stores text, also outside the extent. Negative indexes are ignored.
    void setCells(int ACol, int ARow, const QByteArray &text);
    // Cells set between these announce nothing one by one; the outermost
    // endUpdate() announces them as one content reset, which costs a view far
    // less than a million single-cell notices. cells is how many are coming,
    // as far as known.
    void beginUpdate(std::size_t cells = 0);
    void endUpdate();

    int ColCount() const { return m_colCount; }
    int RowCount() const { return m_rowCount; }
    // n <= 0 gives 1. Adjusts ColWidths, FixedRows and the current cell; never erases text.
    void setColCount(int n);
    void setRowCount(int n);

    int FixedRows() const { return m_fixedRows; }
    // 0 or 1; a value that would break FixedRows < RowCount is lowered.
    void setFixedRows(int n);

    int ColWidths(int c) const;
    void setColWidths(int c, int w);

    int Col() const { return m_col; }
    int Row() const { return m_row; }
    // Moves the current cell (clamped into the extent) and raises clicked()
    // when the value differs from the current one.
    void setCol(int c);
    void setRow(int r);

    // Row r as ColCount texts.
    QList<QByteArray> Rows(int r) const;
    // Rows[r].Clear: erases every stored cell of row r, hidden columns included.
    void clearRow(int r);
    // Rows[a] := Rows[b]: copies columns 0..ColCount-1; hidden columns stay.
    void assignRow(int a, int b);
    // Column c as RowCount texts.
    QList<QByteArray> Cols(int c) const;
    // Cols[c].IndexOf(text): first row whose text equals text under the
    // case-insensitive comparison shared with the sort, or -1.
    int colIndexOf(int c, QByteArrayView text, const CellCollator &collator) const;

    // Empties the table: every stored cell is erased. The extent is unchanged.
    void clear();

    // Replaces the whole store by a parsed file (the previous text is erased).
    // Sets RowCount to the table's row count and ColCount to max(1, widest row);
    // column widths are left to the caller (the CSV reader's width rule).
    void installTable(std::unique_ptr<ParsedTable> table);
    // The same for a file read where it lies (indexed to its end): its rows
    // are read from the file as they are shown; edits live beside them.
    void installFileTable(std::shared_ptr<FileTable> table);
    // That file (null when the loaded rows, if any, are in memory).
    const FileTable *fileTable() const;
    // Whether every cell of column c below the header row is known, without
    // reading the cells, to hold printable ASCII only: that file's index found
    // no other byte in the column, and no edit there holds one. False when
    // nothing is known (no such file, an inserted column).
    bool knownPrintable(int c) const;
    // A file without lines behind the table as it stands: loadedTable()
    // names it (its encoding, for a save); nothing else changes.
    void adoptEmptyTable(std::unique_ptr<ParsedTable> table);
    // Hands back the installed parsed file (null when there is none); the
    // table is emptied as clear() does.
    std::unique_ptr<ParsedTable> takeTable();
    // Whether no cell holds text, hidden ones included.
    bool isBlank() const;

    // While a file is still being read: the rows its reader has finished show
    // beyond those of the installed table (the file's first lines), and each
    // showLiveRows() grows RowCount and ColCount to cover the rows finished
    // by then. The next installTable() or clear() ends it.
    void followLiveRows(std::shared_ptr<const LiveRows> live);
    void showLiveRows();

    // Makes this grid show rows of source (in that order, its visible
    // columns) without copying their texts: it reads source's file where it
    // lies, with copies of the edits of those rows. False, changing nothing,
    // when source holds no such file (copy the rows then).
    bool showRowsOf(const StringGrid &source, const std::vector<int> &rows);

    // Exchanges everything with other (cells, extent, widths, header row and
    // current cell). This grid's listeners hear of it as one reset; other's
    // hear nothing, so other should be a grid that nobody shows.
    void swapContents(StringGrid &other);

    // Delete Selected Line. With two rows or fewer, row R's visible cells are
    // emptied and the count stays. Otherwise rows R..RowCount-1 take the visible
    // cells of the row below (the row RowCount is read as stored) and RowCount
    // drops by one. Hidden columns stay in place. Costs O(rows) pointer moves,
    // not cell copies.
    void deleteRowShift(int R);

    // Reorders rows first..first+order.size()-1 so that new row first+i holds
    // the visible cells of old row first+order[i]. Hidden columns stay in place.
    void permuteRows(int first, const std::vector<int> &order);

    // What removeRows or removeCols took out, to be put back by restoreRows or
    // restoreCols exactly as it was (cells, widths, hidden text). Opaque.
    struct Removed {
        std::vector<std::uint32_t> rows;
        std::vector<std::uint32_t> hidden;
        int splitCol = 0;
        std::vector<int> cols;
        std::vector<int> widths;
        // Everything went and one empty row or column took its place.
        bool refilled = false;
    };
    // Inserts count empty rows before row at (0..RowCount). Every row from
    // at on moves down, those beyond RowCount too, and RowCount grows by
    // count. Costs a move of row numbers, never a copy of cells.
    void insertRows(int at, int count);
    // Removes rows at..at+count-1 (clipped to the extent); the rows below move
    // up. Removing every row leaves one empty row.
    Removed removeRows(int at, int count);
    void restoreRows(int at, const Removed &removed);
    // The same for columns; their widths move with them, new ones get the
    // default width.
    void insertCols(int at, int count);
    Removed removeCols(int at, int count);
    void restoreCols(int at, const Removed &removed);

    // Texts of many cells in one buffer: what an undo keeps of a block. A row
    // that showed the loaded file's row untouched keeps only that row's
    // number (the texts stay in the file's block, which outlives the undo
    // history of its table); the texts of the other rows follow each other.
    struct PackedCells {
        QByteArray bytes;
        std::vector<qsizetype> ends;
        // Per row of the block: the loaded row it showed untouched, or NoLoadedRow.
        std::vector<std::uint32_t> loaded;
        const ParsedTable *table = nullptr;
        const FileTable *file = nullptr;
        int cols = 0;
        int col = 0;
        // Texts held in bytes.
        std::size_t size() const { return ends.size(); }
        QByteArrayView at(std::size_t i) const
        {
            const qsizetype from = i == 0 ? 0 : ends[i - 1];
            return QByteArrayView(bytes).sliced(from, ends[i] - from);
        }
        // Every cell of the block, row by row.
        std::vector<QByteArray> unpacked() const;
        // Cell c of loaded row p, from whichever store held it.
        QByteArrayView loadedCell(std::uint32_t p, int c) const;
    };
    // Cells col..col+cols-1 of each row in rows, row by row: block() reads
    // them, setBlock() writes them (no texts: all empty). Views hear of it as
    // one content change.
    PackedCells block(int col, int cols, const std::vector<int> &rows) const;
    void setBlock(int col, int cols, const std::vector<int> &rows, const std::vector<QByteArray> &texts);
    void setBlock(int col, int cols, const std::vector<int> &rows, const PackedCells &texts);
    // Fills columns col..col+cols-1, which insertCols or restoreCols just
    // put in and which hold nothing, with texts (cols a row for each of rows,
    // row by row, all in bytes): the cells read the shared block instead of
    // holding a text each, which for millions of rows is most of the cost.
    // Later edits of those cells are kept as any other. Views hear of it as
    // one content change.
    void fillNewCols(int col, int cols, const std::vector<int> &rows, std::shared_ptr<const PackedCells> texts);
    // Lets go of the blocks that fillNewCols gave the columns removed holds
    // (removeCols took them out, as the undo of a fill does).
    void forgetFilledCols(const Removed &removed);

    // For scans that read the loaded table in file order: out[i] is the row of
    // loadedTable() that row from+i shows whole and untouched, with every
    // column where the file put it; NoLoadedRow when that row must be read
    // through rowViews (edits, inserted rows, moved or split-off columns).
    static constexpr std::uint32_t NoLoadedRow = UINT32_MAX;
    void loadedRows(int from, int to, std::uint32_t *out) const;

signals:
    // The grid's click notification (StringGrid1Click).
    void clicked();
    void currentCellChanged(int col, int row);
    void cellChanged(int col, int row);
    // Raised before and after a change of ColCount/RowCount.
    void extentAboutToChange(int newColCount, int newRowCount);
    void extentChanged();
    // Raised around changes that touch many cells at once (load, clear, sort, delete).
    void contentAboutToReset();
    void contentReset();
    void colWidthChanged(int col);
    void fixedRowsChanged();

private:
    class Store;
    void moveCurrentInside();
    // An assigned move of the current cell: clamped, and a click when it changed.
    void moveCurrent(int col, int row);
    void applyExtent(int cols, int rows);

    // The columns' widths: nothing stored while every column has the default
    // width, two bytes a column once one has another (the widest aside), so
    // that a row of a million fields costs little here.
    class ColWidthList
    {
    public:
        explicit ColWidthList(std::size_t n) : m_size(n) {}
        int operator[](std::size_t c) const;
        void set(std::size_t c, int w);
        // New columns get the default width.
        void resize(std::size_t n);
        std::vector<int> slice(std::size_t at, std::size_t count) const;
        void erase(std::size_t at, std::size_t count);
        void insert(std::size_t at, const std::vector<int> &widths);

    private:
        static constexpr std::uint16_t kOther = 0xFFFF; // the width is in m_other
        std::size_t m_size = 0;
        std::vector<std::uint16_t> m_narrow; // empty: every width is the default
        std::map<std::size_t, int> m_other;
    };

    std::unique_ptr<Store> m_store;
    ColWidthList m_colWidths;
    int m_colCount = InitialColCount;
    int m_rowCount = InitialRowCount;
    int m_fixedRows = 0;
    int m_updates = 0;
    bool m_updatedCells = false;
    int m_col = 0;
    int m_row = 0;
};
