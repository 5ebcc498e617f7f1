/*
 * Keeps a grid's texts as a loaded table with a layer of edits above it, and signals changes to
 * listeners. Logical rows and columns are mapped to physical ones, and a read asks the edits
 * first, then the cleared range, then the filled blocks or the loaded rows. Writers usually call
 * Store::set or setRun and then settle, which drops edits that only repeat the loaded text.
 * Removing rows or columns takes their ids out of the maps and returns them in a Removed record,
 * which the restore methods put back. applyExtent keeps the counts, the widths, the fixed row and
 * the current cell in step.
 */
#include "table/stringgrid.h"

#include "table/cellcollator.h"
#include "table/filetable.h"
#include "table/hugearray.h"
#include "table/indexmap.h"
#include "table/liverows.h"
#include "table/parsedtable.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <unordered_map>

// Cells live in physical rows: the rows of the loaded file plus rows that only
// hold edits. Logical rows map onto them through rowMap, which stays empty
// (the identity) until rows are sorted or deleted, so those operations move
// row numbers instead of copying texts. Columns map onto stored columns the
// same way (colMap), so inserting or removing a column moves column numbers,
// not the cells of every row. Rows and columns that are inserted get fresh
// ids that nothing else uses: rows count down from the top of the range,
// columns are negative (the loaded file has none of either).
class StringGrid::Store
{
public:
    // What one physical row holds on top of its loaded cells. An entry in cells wins over the
    // cleared range, and the range wins over the loaded text, so a cell inside the range can still
    // have a new text.
    struct RowEdits {
        // The loaded file's cells of columns clearFrom..clearTo-1 are erased.
        int clearFrom = 0;
        // The range is half open, and clearFrom >= clearTo means that nothing is cleared. It may
        // be AllColumns, so loops over the range must first cut it to a real column count.
        int clearTo = 0;
        std::vector<std::pair<int, QByteArray>> cells; // sorted by column

        bool baseCleared(int c) const { return c >= clearFrom && c < clearTo; }
        void clearBase(int from, int to)
        {
            if (clearFrom >= clearTo) {
                clearFrom = from;
                clearTo = to;
            } else {
                // The ranges touch or overlap (see clearPhysical).
                clearFrom = std::min(clearFrom, from);
                clearTo = std::max(clearTo, to);
            }
        }
    };
    // Serves two purposes: as splitCol it means that no column is split off, since no column
    // number reaches it, and as the end of a cleared range it means up to the last column.
    static constexpr int AllColumns = INT_MAX;

    std::unique_ptr<ParsedTable> base;
    // Or the file read where it lies; either holds the loaded rows.
    std::shared_ptr<FileTable> file;
    // Physical rows below this number have loaded cells beneath their edits; see hasBase. Rows
    // made by insertRows get ids from the top of the range, so they fall outside it.
    std::uint64_t baseRowCount = 0;
    int baseFields = 0;
    // Rows of a file still being read, [0, liveRows) of them counted.
    std::shared_ptr<const LiveRows> live;
    std::uint64_t liveRows = 0;
    IndexMap<std::uint32_t> rowMap;
    // Keyed by physical row, so sorting or removing rows leaves the entries alone. Rows that were
    // removed keep theirs, which is how restoreRows gets the texts back.
    std::unordered_map<std::uint32_t, RowEdits> edits;
    // One past the highest physical column that was ever given an edit. It is only raised, never
    // lowered when texts go away, so it is an upper bound and not the exact last column.
    int editColBound = 0;
    // Columns from splitCol on (those hidden when rows were first moved with
    // hidden columns) follow hiddenMap instead of rowMap, so that moving the
    // visible cells of rows leaves them in place without copying a text.
    int splitCol = AllColumns;
    IndexMap<std::uint32_t> hiddenMap;
    // The key of an edit is the physical column from this map. An inserted column has a negative
    // one, so in the sorted cells of a row its texts come before those of the loaded columns.
    IndexMap<int> colMap;
    std::uint32_t nextFreshRow = UINT32_MAX;
    int nextFreshCol = -1;
    // Some text was written into an inserted column.
    bool freshColText = false;

    // Inserted columns that fillNewCols filled: their texts in one block,
    // found by physical row. Edits lie above them as above the loaded file.
    struct FilledCols {
        static constexpr std::uint32_t NoLine = UINT32_MAX;
        std::vector<int> ids; // the physical columns, by place in the block
        std::shared_ptr<const StringGrid::PackedCells> texts;
        std::vector<std::uint32_t> lineOf; // block row of each physical row, or NoLine
    };
    std::vector<FilledCols> filled;

    // Ids are not shared between columns, so the first block that lists pc settles the answer,
    // even when it has no line for this row.
    QByteArrayView filledCell(std::uint32_t p, int pc) const
    {
        for (const FilledCols &block : filled) {
            const auto at = std::find(block.ids.begin(), block.ids.end(), pc);
            if (at == block.ids.end())
                continue;
            if (p >= block.lineOf.size() || block.lineOf[p] == FilledCols::NoLine)
                return {};
            const std::size_t cols = block.ids.size();
            return block.texts->at(block.lineOf[p] * cols + static_cast<std::size_t>(at - block.ids.begin()));
        }
        return {};
    }

    static std::uint32_t mapped(const IndexMap<std::uint32_t> &map, int r)
    {
        return map.at(static_cast<std::size_t>(r));
    }
    int col(int c) const { return colMap.at(static_cast<std::size_t>(c)); }

    std::uint32_t phys(int r) const { return mapped(rowMap, r); }
    std::uint32_t physOf(int c, int r) const { return c >= splitCol ? mapped(hiddenMap, r) : phys(r); }
    // While this holds, a logical row may take its cells from two physical rows: rowMap gives the
    // one for columns below splitCol, hiddenMap the one for the rest. Code that handles a row in
    // one piece has to ask whole first.
    bool split() const { return splitCol != AllColumns; }
    // Whether every column of row r lives in the same physical row.
    bool whole(int r) const { return !split() || mapped(hiddenMap, r) == phys(r); }

    bool hasBase(std::uint32_t p) const { return p < baseRowCount; }
    QByteArrayView baseCell(std::uint32_t p, int c) const { return file ? file->cell(p, c) : base->cell(p, c); }
    void baseRowViews(std::uint32_t p, int count, QByteArrayView *out) const
    {
        if (file)
            file->rowViews(p, count, out);
        else
            base->rowViews(p, count, out);
    }

    // Finds one cell by asking the layers from top to bottom. The view points into the layer that
    // answered, so a view of an edited cell must not be used after that edit changes.
    QByteArrayView get(int c, int r) const
    {
        const std::uint32_t p = physOf(c, r);
        const int pc = col(c);
        if (!edits.empty()) {
            auto it = edits.find(p);
            if (it != edits.end()) {
                const auto &cells = it->second.cells;
                auto hit = std::lower_bound(cells.begin(), cells.end(), pc,
                                            [](const auto &e, int col) { return e.first < col; });
                if (hit != cells.end() && hit->first == pc)
                    return QByteArrayView(hit->second);
                if (it->second.baseCleared(pc))
                    return {};
            }
        }
        // A negative column has no place in the loaded rows, so it must be answered here, before
        // the column number reaches live or baseCell.
        if (pc < 0)
            return filled.empty() ? QByteArrayView() : filledCell(p, pc);
        // The reader's rows agree with the first lines and go on beyond them.
        if (p < liveRows)
            return live->cell(p, pc);
        return hasBase(p) ? baseCell(p, pc) : QByteArrayView();
    }

    void set(int c, int r, const QByteArray &text) { setPhysical(physOf(c, r), col(c), text); }

    // Cells c0..c0+n-1 of row r (texts null: all empty). A row with no edits
    // from c0 on, the usual case of a paste, takes them in one append.
    void setRun(int r, int c0, int n, const QByteArray *texts)
    {
        static const QByteArray empty;
        const auto textAt = [&](int i) -> const QByteArray & { return texts ? texts[i] : empty; };
        // The append below writes physical columns c0, c0+1 and so on into a single physical row.
        // That is only right when the columns are unmoved and the row is not divided; otherwise
        // each cell is mapped by itself.
        if (!whole(r) || !colMap.identity()) {
            for (int i = 0; i < n; ++i)
                set(c0 + i, r, textAt(i));
            return;
        }
        const std::uint32_t p = phys(r);
        if (!texts) {
            // A cleared range of the loaded row costs no text at all.
            clearPhysical(p, c0, c0 + n);
            return;
        }
        auto it = edits.find(p);
        if (it == edits.end())
            it = edits.emplace(p, RowEdits{}).first;
        auto &cells = it->second.cells;
        // Appending keeps cells sorted only if every stored column lies before c0. With edits at
        // columns 1 and 5, a run from column 3 has to go through setPhysical, while a run from 6
        // can be appended.
        if (!cells.empty() && cells.back().first >= c0) {
            for (int i = 0; i < n; ++i)
                setPhysical(p, c0 + i, textAt(i));
            return;
        }
        cells.reserve(cells.size() + static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const QByteArray &text = textAt(i);
            // An empty text is stored only where it has something beneath to hide. Elsewhere a
            // missing entry already reads as empty.
            if (!text.isEmpty() || baseMayHold(p, c0 + i))
                cells.emplace_back(c0 + i, text);
        }
        editColBound = std::max(editColBound, c0 + n);
        // Drops the entry made above if the run brought no text. For a loaded row an empty entry
        // may stay here; settle removes it when it changes nothing.
        if (cells.empty() && !hasBase(p))
            edits.erase(it);
    }

    // A loaded row whose edits give back exactly the file's cells is the
    // file's row again (an undo, a text typed back), so a save writes it as
    // it was read.
    void forgetIfAsLoaded(std::uint32_t p)
    {
        // Rows below liveRows are read from live and not from the loaded table, so they cannot be
        // compared with baseCell yet.
        if (!hasBase(p) || p < liveRows)
            return;
        auto it = edits.find(p);
        if (it == edits.end())
            return;
        const RowEdits &row = it->second;
        for (const auto &[c, text] : row.cells) {
            // A text under a negative column belongs to an inserted column, possibly a removed one
            // that an undo can bring back, so the entry has to stay.
            if (c < 0 || baseCell(p, c) != QByteArrayView(text))
                return;
        }
        // The range may reach AllColumns, so it is cut to the columns the file has. For a loaded
        // row "a", "", "c" that is cleared completely, edits "a" at 0 and "c" at 2 are enough to
        // forget the entry: column 1 was empty anyway. If the edit at 2 is missing, the row still
        // differs.
        const int to = std::min(row.clearTo, baseFields);
        for (int c = row.clearFrom; c < to; ++c) {
            if (baseCell(p, c).isEmpty())
                continue;
            auto hit = std::lower_bound(row.cells.begin(), row.cells.end(), c,
                                        [](const auto &e, int col) { return e.first < col; });
            if (hit == row.cells.end() || hit->first != c)
                return;
        }
        edits.erase(it);
    }
    // The same for the rows that logical row r lives in.
    void settle(int r)
    {
        if (!colMap.identity())
            return; // moved columns change every row anyway
        forgetIfAsLoaded(phys(r));
        if (!whole(r))
            forgetIfAsLoaded(mapped(hiddenMap, r));
    }

    // Whether the loaded file or a filled block may hold a cell at physical (p, pc).
    bool baseMayHold(std::uint32_t p, int pc) const
    {
        if (pc < 0)
            return !filled.empty() && !filledCell(p, pc).isEmpty();
        // Goes by the column number without reading the cell. An empty text written over an empty
        // loaded cell is therefore stored at first, and forgetIfAsLoaded takes it away again.
        return hasBase(p) && pc < baseFields;
    }

    // Writes one cell in physical numbers and keeps cells sorted, which the binary searches in
    // get, rowViews and knownPrintable depend on. An empty text over a loaded or filled cell is
    // stored as an explicit empty edit, since without it the text beneath would show again.
    void setPhysical(std::uint32_t p, int pc, const QByteArray &text)
    {
        if (text.isEmpty() && !baseMayHold(p, pc)) {
            // Nothing beneath to hide: drop the edit instead of storing "".
            auto it = edits.find(p);
            if (it == edits.end())
                return;
            std::erase_if(it->second.cells, [pc](const auto &e) { return e.first == pc; });
            if (it->second.cells.empty() && !hasBase(p))
                edits.erase(it);
            return;
        }
        RowEdits &row = edits[p];
        auto hit = std::lower_bound(row.cells.begin(), row.cells.end(), pc,
                                    [](const auto &e, int col) { return e.first < col; });
        if (hit != row.cells.end() && hit->first == pc)
            hit->second = text;
        else
            row.cells.insert(hit, {pc, text});
        // Both branches keep logicalColumnBound from missing a written column. A bound that is too
        // low would let prepareRowMove overlook hidden text, which would then move along with the
        // rows.
        if (pc >= 0)
            editColBound = std::max(editColBound, pc + 1);
        else
            freshColText = true;
    }

    // Erases the cells of logical columns from..to-1 that physical row p holds.
    void clearLogical(std::uint32_t p, int from, int to)
    {
        if (colMap.identity()) {
            clearPhysical(p, from, to);
            return;
        }
        // Callers pass AllColumns as to, so the loop is cut at the last column that may hold text
        // instead of running to INT_MAX.
        const int bound = std::min(to, logicalColumnBound());
        for (int c = from; c < bound; ++c)
            setPhysical(p, col(c), QByteArray());
    }

    // One past the last column (as the user sees them) that may hold text.
    int logicalColumnBound() const
    {
        const int physBound = std::max(baseFields, editColBound);
        if (colMap.identity())
            return physBound;
        // Past the head of the map, a physical column is the logical one plus the shift, so
        // subtracting the shift gives the logical bound. With 3 stored columns and one column
        // inserted at the front, the shift is -1 and the bound is 3 + 1 = 4.
        std::int64_t bound = std::max<std::int64_t>(physBound - colMap.shift(), 0);
        if (bound <= static_cast<std::int64_t>(colMap.headSize())) {
            bound = 0;
            // The stored columns all end within the head, where the order is free, so the head is
            // searched from its end for the last column that may hold text. An inserted column
            // counts as soon as any inserted column got a text.
            for (std::size_t i = colMap.headSize(); i-- > 0;) {
                const int pc = colMap.at(i);
                if (pc < 0 ? freshColText : pc < physBound) {
                    bound = static_cast<std::int64_t>(i) + 1;
                    break;
                }
            }
        }
        return static_cast<int>(std::min<std::int64_t>(bound, INT_MAX));
    }

    // Erases the cells of columns from..to-1 that physical row p holds.
    void clearPhysical(std::uint32_t p, int from, int to)
    {
        auto it = edits.find(p);
        if (it == edits.end()) {
            if (!hasBase(p))
                return;
            it = edits.emplace(p, RowEdits{}).first;
        }
        RowEdits &row = it->second;
        // Edits inside the range go first, or they would still win over the cleared range and keep
        // showing.
        std::erase_if(row.cells, [&](const auto &e) { return e.first >= from && e.first < to; });
        if (hasBase(p)) {
            // One cleared range a row: file cells between an old range and
            // this one become explicit texts before the two are joined.
            if (row.clearFrom < row.clearTo && (row.clearTo < from || to < row.clearFrom)) {
                // The gap lies between the two ranges, whichever comes first. With 2..3 cleared
                // before and 6..7 cleared now, gapFrom is 4 and gapTo is 6: cells 4 and 5 are
                // copied from the file, and then the joined range 2..7 can cover them unseen.
                const int gapFrom = row.clearTo < from ? row.clearTo : to;
                const int gapTo = row.clearTo < from ? from : row.clearFrom;
                for (int c = gapFrom; c < gapTo && c < baseFields; ++c) {
                    auto hit = std::lower_bound(row.cells.begin(), row.cells.end(), c,
                                                [](const auto &e, int col) { return e.first < col; });
                    // A gap cell that already has an edit keeps it. Only cells that still showed
                    // the file's text need a copy.
                    if (hit == row.cells.end() || hit->first != c)
                        row.cells.insert(hit, {c, baseCell(p, c).toByteArray()});
                }
            }
            row.clearBase(from, to);
        }
        else if (row.cells.empty())
            edits.erase(it);
    }

    void clearRow(int r)
    {
        if (!colMap.identity()) {
            // Columns that were removed keep their cells for an undo.
            clearLogical(phys(r), 0, split() ? splitCol : AllColumns);
            if (split())
                clearLogical(mapped(hiddenMap, r), splitCol, AllColumns);
            return;
        }
        if (whole(r)) {
            const std::uint32_t p = phys(r);
            auto it = edits.find(p);
            std::vector<std::pair<int, QByteArray>> removedCols;
            // With unmoved columns, a negative id can only belong to an inserted column that was
            // removed again. Its texts are set aside, so that clearing the row does not take them
            // from a later restoreCols.
            if (it != edits.end())
                std::copy_if(it->second.cells.begin(), it->second.cells.end(), std::back_inserter(removedCols),
                             [](const auto &e) { return e.first < 0; });
            if (hasBase(p) || !removedCols.empty())
                edits[p] = RowEdits{0, AllColumns, std::move(removedCols)};
            else
                edits.erase(p);
            return;
        }
        // The row is divided, so each physical row loses only the columns it lends to this logical
        // row. Its other columns may be showing in a different row.
        clearPhysical(phys(r), 0, splitCol);
        clearPhysical(mapped(hiddenMap, r), splitCol, AllColumns);
    }

    // Afterwards the first n places can be written through head(). Both maps are written out, so
    // that they cover the same rows while a split exists.
    void materialize(std::size_t n)
    {
        rowMap.materialize(n);
        if (split())
            hiddenMap.materialize(n);
    }

    int columnBound() const { return logicalColumnBound(); }

    // Before visible cells of rows move: columns from visibleCount on must
    // stay where they are.
    void prepareRowMove(int visibleCount)
    {
        // A split is needed only if text may lie beyond the visible columns. If there is none, an
        // old split has nothing left to protect and is folded back.
        if (columnBound() > visibleCount)
            keepHiddenFrom(visibleCount);
        else if (split())
            unsplit();
    }

    // Makes the columns from visibleCount on stay in place while rows move.
    // Usually this only starts hiddenMap; when the split already lies
    // elsewhere, the cells that differ are copied back first (the old cost,
    // paid once per change of the visible column count).
    void keepHiddenFrom(int visibleCount)
    {
        if (splitCol == visibleCount)
            return;
        if (split())
            unsplit();
        splitCol = visibleCount;
        // Both maps start out equal, so no cell changes its place at this moment. They drift apart
        // as later moves rewrite rowMap alone.
        hiddenMap = rowMap;
    }

    // Brings every column back under rowMap by copying the hidden cells of the rows whose two maps
    // differ. All texts are read before the first one is written: get needs the old split, and a
    // physical row that is written for one logical row may still hold the hidden cells of another.
    void unsplit()
    {
        const int bound = columnBound();
        std::vector<std::pair<int, std::vector<QByteArray>>> moved;
        const int rows = static_cast<int>(std::max(rowMap.headSize(), hiddenMap.headSize()));
        for (int r = 0; r < rows; ++r) {
            if (whole(r))
                continue;
            std::vector<QByteArray> texts;
            for (int c = splitCol; c < bound; ++c)
                texts.push_back(get(c, r).toByteArray());
            moved.emplace_back(r, std::move(texts));
        }
        const int from = splitCol;
        splitCol = AllColumns;
        hiddenMap = {};
        // Explicit (even empty) texts, so that the loaded file's cells of the
        // physical rows beneath cannot show through.
        for (const auto &[r, texts] : moved)
            for (int c = from; c < bound; ++c)
                set(c, r, texts[static_cast<std::size_t>(c - from)]);
    }
};

StringGrid::StringGrid(QObject *parent)
    : QObject(parent), m_store(std::make_unique<Store>()), m_colWidths(InitialColCount)
{
}

StringGrid::~StringGrid() = default;

// The view is borrowed from the store. Copy it, as Cells does, if it has to outlive the next
// change of the grid.
QByteArrayView StringGrid::cellView(int ACol, int ARow) const
{
    if (ACol < 0 || ARow < 0)
        return {};
    return m_store->get(ACol, ARow);
}

// Fills out[0] to out[to - from - 1] with the cells of column c. For a file read in place the
// views point into a buffer that belongs to the calling thread, so its next such call overwrites
// them.
void StringGrid::columnViews(int c, int from, int to, QByteArrayView *out) const
{
    const Store &store = *m_store;
    // Rows as the file has them: no edits, nothing moved, nothing still being read.
    const bool asLoaded = store.base && store.edits.empty() && !store.live && !store.split()
        && store.rowMap.headSize() == 0 && store.rowMap.shift() == 0 && store.colMap.identity() && c >= 0
        && from >= 0;
    if (store.file) {
        // A file read where it lies keeps only a few pages alive, fewer than
        // a stretch of rows may span: the texts are copied instead.
        thread_local QByteArray copies;
        thread_local std::vector<qsizetype> ends;
        copies.clear();
        ends.clear();
        for (int r = from; r < to; ++r) {
            copies.append(cellView(c, r));
            ends.push_back(copies.size());
        }
        // The views are made in a second pass because appending may move the buffer while it
        // grows. For the texts "ab", "" and "c" the ends are 2, 2 and 3, which gives the stretches
        // 0..2, 2..2 and 2..3.
        qsizetype start = 0;
        for (int r = from; r < to; ++r) {
            const qsizetype end = ends[static_cast<std::size_t>(r - from)];
            out[r - from] = QByteArrayView(copies.constData() + start, end - start);
            start = end;
        }
        return;
    }
    if (!asLoaded) {
        for (int r = from; r < to; ++r)
            out[r - from] = cellView(c, r);
        return;
    }
    const auto rows = static_cast<std::uint64_t>(std::max(from, to));
    // The grid may have more rows than the table. Rows from loaded on have no cells there and get
    // empty views in the loop below.
    const std::uint64_t loaded = std::min<std::uint64_t>(rows, store.base->rowCount);
    if (static_cast<std::uint64_t>(from) < loaded)
        store.base->columnViews(c, static_cast<std::uint64_t>(from), loaded, out);
    for (auto r = std::max<std::uint64_t>(loaded, static_cast<std::uint64_t>(from)); r < rows; ++r)
        out[r - static_cast<std::uint64_t>(from)] = QByteArrayView();
}

QByteArray StringGrid::Cells(int ACol, int ARow) const
{
    return cellView(ACol, ARow).toByteArray();
}

void StringGrid::prefetchAhead(int r) const
{
    const ParsedTable *base = m_store->base.get();
    if (!base)
        return;
    // The farther row gets its index fetched and the nearer one its cells. When the caller has
    // moved on by PrefetchRows rows, the farther row has become the nearer one, and its index
    // should be at hand by then. Divided rows and rows without loaded cells are passed over.
    for (int step : {2, 1}) {
        const int ahead = r + step * PrefetchRows;
        if (ahead >= m_rowCount || !m_store->whole(ahead))
            continue;
        const std::uint32_t p = m_store->phys(ahead);
        if (!m_store->hasBase(p))
            continue;
        if (step == 2)
            base->prefetchIndex(p);
        else
            base->prefetchCells(p);
    }
}

// Gives the same cells as get for columns 0..count-1, but looks up the row only once. Views that
// are not filled stay empty, including all of them for a negative row.
void StringGrid::rowViews(int r, int count, std::vector<QByteArrayView> &out) const
{
    out.assign(static_cast<std::size_t>(std::max(count, 0)), QByteArrayView());
    if (r < 0 || count <= 0)
        return;
    if (!m_store->whole(r)) {
        for (int c = 0; c < count; ++c)
            out[static_cast<std::size_t>(c)] = m_store->get(c, r);
        return;
    }
    const std::uint32_t p = m_store->phys(r);
    // Rows still being read come from live, which get already asks in the right order, so they are
    // taken cell by cell.
    if (p < m_store->liveRows) {
        for (int c = 0; c < count; ++c)
            out[static_cast<std::size_t>(c)] = m_store->get(c, r);
        return;
    }
    const Store::RowEdits *rowEdits = nullptr;
    if (!m_store->edits.empty()) {
        auto it = m_store->edits.find(p);
        if (it != m_store->edits.end())
            rowEdits = &it->second;
    }
    if (!m_store->colMap.identity()) {
        // Moved columns: the stored row in one pass, then each column looked up.
        thread_local std::vector<QByteArrayView> stored;
        const int fields = m_store->hasBase(p) ? m_store->baseFields : 0;
        // Only the loaded fields are fetched, and none for an inserted row, so the lookups below
        // test pc against fields before they read stored.
        stored.assign(static_cast<std::size_t>(fields), QByteArrayView());
        if (fields > 0)
            m_store->baseRowViews(p, fields, stored.data());
        for (int c = 0; c < count; ++c) {
            const int pc = m_store->col(c);
            QByteArrayView &view = out[static_cast<std::size_t>(c)];
            if (rowEdits) {
                const auto &cells = rowEdits->cells;
                auto hit = std::lower_bound(cells.begin(), cells.end(), pc,
                                            [](const auto &e, int col) { return e.first < col; });
                if (hit != cells.end() && hit->first == pc) {
                    view = QByteArrayView(hit->second);
                    continue;
                }
                if (rowEdits->baseCleared(pc))
                    continue;
            }
            if (pc >= 0 && pc < fields)
                view = stored[static_cast<std::size_t>(pc)];
            else if (pc < 0 && !m_store->filled.empty())
                view = m_store->filledCell(p, pc);
        }
        return;
    }
    if (m_store->hasBase(p)) {
        m_store->baseRowViews(p, count, out.data());
        if (rowEdits) {
            // The layers are laid down from the bottom up: loaded cells, then the cleared range,
            // then the edits. Doing the clearing after the edits would wipe texts typed into a
            // cleared cell.
            const int to = std::min(rowEdits->clearTo, count);
            for (int c = rowEdits->clearFrom; c < to; ++c)
                out[static_cast<std::size_t>(c)] = QByteArrayView();
        }
    }
    if (rowEdits) {
        for (const auto &[c, text] : rowEdits->cells) {
            if (c < 0)
                continue; // a removed column's, kept for an undo
            if (c >= count)
                break;
            out[static_cast<std::size_t>(c)] = QByteArrayView(text);
        }
    }
}

// Serves a window of a row, and the cursor lets the next window of the same row go on from where
// this one ended. The cursor knows only the row number, so it must be started anew once the row's
// contents have changed.
void StringGrid::rowViews(int r, int from, int count, QByteArrayView *out, RowCursor &cursor) const
{
    if (count <= 0)
        return;
    std::fill(out, out + count, QByteArrayView());
    if (r < 0 || from < 0)
        return;
    const std::uint32_t p = m_store->phys(r);
    // In these cases the row cannot be walked from a remembered place in the parsed table. The
    // whole row is fetched once into the cursor, at least m_colCount wide, and later windows of
    // the same row are copied from it.
    if (m_store->file || !m_store->whole(r) || p < m_store->liveRows || !m_store->colMap.identity()) {
        const std::size_t need = static_cast<std::size_t>(from) + static_cast<std::size_t>(count);
        if (cursor.row != r || cursor.whole.size() < need) {
            rowViews(r, static_cast<int>(std::max<std::size_t>(need, static_cast<std::size_t>(m_colCount))),
                     cursor.whole);
            cursor.row = r;
        }
        std::copy_n(cursor.whole.begin() + from, count, out);
        return;
    }
    if (m_store->hasBase(p)) {
        ParsedTable::RowCursor walk;
        // The saved place is of use only within the same row. For another row, walk keeps its
        // initial state.
        if (cursor.row == r) {
            walk.row = p;
            walk.col = cursor.col;
            walk.cell = cursor.cell;
            walk.pos = cursor.pos;
        }
        m_store->base->rowViews(p, from, count, out, walk);
        cursor.row = r;
        cursor.col = walk.col;
        cursor.cell = walk.cell;
        cursor.pos = walk.pos;
    }
    if (m_store->edits.empty())
        return;
    const auto it = m_store->edits.find(p);
    if (it == m_store->edits.end())
        return;
    const Store::RowEdits &row = it->second;
    const int to = from + count;
    // Both ends are cut to the window. With columns 2..9 cleared and a window of 4 columns from 5,
    // the loop runs over 5..8 and empties out[0] to out[3].
    for (int c = std::max(row.clearFrom, from), stop = std::min(row.clearTo, to); c < stop; ++c)
        out[c - from] = QByteArrayView();
    auto hit = std::lower_bound(row.cells.begin(), row.cells.end(), from,
                                [](const auto &e, int col) { return e.first < col; });
    for (; hit != row.cells.end() && hit->first < to; ++hit)
        out[hit->first - from] = QByteArrayView(hit->second);
}

// Gives the row's bytes just as the file has them, which is right only if nothing lies above them:
// no edit, no moved column, no divided row. Use the outputs only when it returns true, since
// separator may be set before the table declines.
bool StringGrid::rawRow(int r, QByteArrayView *bytes, int *fields, char *separator) const
{
    if (r < 0)
        return false;
    const std::uint32_t p = m_store->phys(r);
    if (!m_store->whole(r) || !m_store->colMap.identity() || !m_store->hasBase(p)
        || (!m_store->edits.empty() && m_store->edits.count(p)))
        return false;
    if (m_store->file) {
        *separator = m_store->file->separator();
        return m_store->file->rawRow(p, bytes, fields);
    }
    *separator = m_store->base->separator;
    return m_store->base->rawRow(p, bytes, fields);
}

const ParsedTable *StringGrid::loadedTable() const
{
    return m_store->base.get();
}

bool StringGrid::untouchedRow(int r, std::uint64_t *physical) const
{
    if (r < 0)
        return false;
    const std::uint32_t p = m_store->phys(r);
    // Moved columns change every row, even one whose cells nobody touched;
    // rows moved while columns were hidden leave those columns' cells behind.
    if (!m_store->whole(r) || !m_store->colMap.identity() || !m_store->hasBase(p)
        || (!m_store->edits.empty() && m_store->edits.count(p)))
        return false;
    *physical = p;
    return true;
}

// Tells only which loaded row this one came from. Unlike untouchedRow it also accepts edited rows
// and moved columns, so the loaded cells may differ from what the grid shows.
bool StringGrid::loadedOrigin(int r, std::uint64_t *physical) const
{
    if (r < 0)
        return false;
    const std::uint32_t p = m_store->phys(r);
    if (!m_store->hasBase(p))
        return false;
    *physical = p;
    return true;
}

void StringGrid::setCells(int ACol, int ARow, const QByteArray &text)
{
    if (ACol < 0 || ARow < 0)
        return;
    m_store->set(ACol, ARow, text);
    // A text typed back to what the file had makes the row untouched again, so that untouchedRow
    // and rawRow accept it.
    m_store->settle(ARow);
    if (m_updates > 0)
        m_updatedCells = true;
    else
        emit cellChanged(ACol, ARow);
}

// Calls may be nested; only the outermost endUpdate signals. In between, setCells sends no
// cellChanged and just notes that something changed.
void StringGrid::beginUpdate(std::size_t cells)
{
    ++m_updates;
    // One rehash up front instead of many while the edits grow.
    m_store->edits.reserve(m_store->edits.size() + cells);
}

void StringGrid::endUpdate()
{
    // The order of the tests matters: a call without a beginUpdate must not take the counter below
    // zero, and an inner call has to lower it before it returns.
    if (m_updates == 0 || --m_updates > 0 || !m_updatedCells)
        return;
    m_updatedCells = false;
    emit contentReset();
}

// Every resize goes through here and leaves at least one column and one row. extentAboutToChange
// goes out while the old counts still hold; the later signals come after counts, widths and fixed
// rows have been updated.
void StringGrid::applyExtent(int cols, int rows)
{
    cols = std::max(cols, 1);
    rows = std::max(rows, 1);
    if (cols == m_colCount && rows == m_rowCount)
        return;
    emit extentAboutToChange(cols, rows);
    // Lowering drops the widths of removed columns, so a column that comes
    // back starts at the default width again.
    m_colWidths.resize(static_cast<std::size_t>(cols));
    m_colCount = cols;
    m_rowCount = rows;
    bool fixedChanged = false;
    // A table of one row cannot have a fixed one, so fixedRows falls from 1 to 0 here. The signal
    // waits until after extentChanged.
    if (m_fixedRows >= m_rowCount) {
        m_fixedRows = m_rowCount - 1;
        fixedChanged = true;
    }
    moveCurrentInside();
    emit extentChanged();
    if (fixedChanged)
        emit fixedRowsChanged();
}

void StringGrid::setColCount(int n)
{
    applyExtent(n, m_rowCount);
}

void StringGrid::setRowCount(int n)
{
    applyExtent(m_colCount, n);
}

void StringGrid::moveCurrentInside()
{
    // Following a lowered count is not a click.
    const int col = std::min(m_col, m_colCount - 1);
    const int row = std::min(m_row, m_rowCount - 1);
    if (col != m_col || row != m_row) {
        m_col = col;
        m_row = row;
        emit currentCellChanged(m_col, m_row);
    }
}

void StringGrid::setFixedRows(int n)
{
    n = std::clamp(n, 0, 1);
    n = std::min(n, m_rowCount - 1);
    if (n == m_fixedRows)
        return;
    m_fixedRows = n;
    emit fixedRowsChanged();
}

// An empty m_narrow stands for default widths throughout, so a grid whose widths were never
// changed needs no memory per column. A width that does not fit the narrow type is marked kOther
// and looked up in m_other.
int StringGrid::ColWidthList::operator[](std::size_t c) const
{
    if (m_narrow.empty())
        return DefaultColWidth;
    const std::uint16_t w = m_narrow[c];
    return w == kOther ? m_other.at(c) : w;
}

void StringGrid::ColWidthList::set(std::size_t c, int w)
{
    if (m_narrow.empty()) {
        if (w == DefaultColWidth)
            return;
        m_narrow.assign(m_size, static_cast<std::uint16_t>(DefaultColWidth));
    }
    // The old wide entry goes first. If it stayed, m_other would hold a width for a column that is
    // no longer marked kOther.
    if (m_narrow[c] == kOther)
        m_other.erase(c);
    if (w >= 0 && w < kOther) {
        m_narrow[c] = static_cast<std::uint16_t>(w);
    } else {
        m_narrow[c] = kOther;
        m_other[c] = w;
    }
}

void StringGrid::ColWidthList::resize(std::size_t n)
{
    if (!m_narrow.empty()) {
        // Wide entries of dropped columns must leave together with their marks. m_other is sorted
        // by column, so they are all found from n on.
        m_other.erase(m_other.lower_bound(n), m_other.end());
        m_narrow.resize(n, static_cast<std::uint16_t>(DefaultColWidth));
    }
    m_size = n;
}

std::vector<int> StringGrid::ColWidthList::slice(std::size_t at, std::size_t count) const
{
    std::vector<int> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = (*this)[at + i];
    return out;
}

void StringGrid::ColWidthList::erase(std::size_t at, std::size_t count)
{
    m_size -= count;
    if (m_narrow.empty())
        return;
    const auto first = m_narrow.begin() + static_cast<std::ptrdiff_t>(at);
    m_narrow.erase(first, first + static_cast<std::ptrdiff_t>(count));
    // The keys of m_other are column numbers and have to follow the shift. If 3 columns are erased
    // at 2, the entry of column 7 moves to 4, and entries for 2, 3 and 4 are dropped.
    std::map<std::size_t, int> moved;
    for (const auto &[c, w] : m_other) {
        if (c < at)
            moved.emplace(c, w);
        else if (c >= at + count)
            moved.emplace(c - count, w);
    }
    m_other.swap(moved);
}

void StringGrid::ColWidthList::insert(std::size_t at, const std::vector<int> &widths)
{
    const std::size_t count = widths.size();
    m_size += count;
    if (m_narrow.empty()) {
        if (std::all_of(widths.begin(), widths.end(), [](int w) { return w == DefaultColWidth; }))
            return;
        // m_size already counts the new columns, so the old number is used here. The insert below
        // adds the missing places.
        m_narrow.assign(m_size - count, static_cast<std::uint16_t>(DefaultColWidth));
    }
    std::map<std::size_t, int> moved;
    for (const auto &[c, w] : m_other)
        moved.emplace(c < at ? c : c + count, w);
    m_other.swap(moved);
    m_narrow.insert(m_narrow.begin() + static_cast<std::ptrdiff_t>(at), count,
                    static_cast<std::uint16_t>(DefaultColWidth));
    // The new places hold the default width first and then go through set, which decides for each
    // width whether it needs an entry in m_other. The old entries must have been shifted by then,
    // or they would clash with the new ones.
    for (std::size_t i = 0; i < count; ++i)
        set(at + i, widths[i]);
}

int StringGrid::ColWidths(int c) const
{
    if (c < 0 || c >= m_colCount)
        return DefaultColWidth;
    return m_colWidths[static_cast<std::size_t>(c)];
}

void StringGrid::setColWidths(int c, int w)
{
    if (c < 0 || c >= m_colCount || m_colWidths[static_cast<std::size_t>(c)] == w)
        return;
    m_colWidths.set(static_cast<std::size_t>(c), w);
    emit colWidthChanged(c);
}

// A move by the user or the program: the target is brought inside the grid, and clicked follows
// currentCellChanged. Nothing is sent if the cell stays the same.
void StringGrid::moveCurrent(int col, int row)
{
    col = std::clamp(col, 0, m_colCount - 1);
    row = std::clamp(row, 0, m_rowCount - 1);
    if (col == m_col && row == m_row)
        return;
    m_col = col;
    m_row = row;
    emit currentCellChanged(m_col, m_row);
    emit clicked();
}

void StringGrid::setCol(int c)
{
    moveCurrent(c, m_row);
}

void StringGrid::setRow(int r)
{
    moveCurrent(m_col, r);
}

QList<QByteArray> StringGrid::Rows(int r) const
{
    std::vector<QByteArrayView> views;
    rowViews(r, m_colCount, views);
    QList<QByteArray> out;
    out.reserve(m_colCount);
    for (QByteArrayView v : views)
        out.append(v.toByteArray());
    return out;
}

void StringGrid::clearRow(int r)
{
    if (r < 0)
        return;
    emit contentAboutToReset();
    m_store->clearRow(r);
    m_store->settle(r);
    emit contentReset();
}

void StringGrid::assignRow(int a, int b)
{
    if (a < 0 || b < 0 || a == b)
        return;
    const QList<QByteArray> source = Rows(b);
    for (int c = 0; c < m_colCount; ++c)
        m_store->set(c, a, source[c]);
    m_store->settle(a);
    emit contentAboutToReset();
    emit contentReset();
}

QList<QByteArray> StringGrid::Cols(int c) const
{
    QList<QByteArray> out;
    out.reserve(m_rowCount);
    for (int r = 0; r < m_rowCount; ++r)
        out.append(Cells(c, r));
    return out;
}

// Returns the first row whose cell the collator takes as equal, or -1. The search starts at row 0,
// so a header row can be the match.
int StringGrid::colIndexOf(int c, QByteArrayView text, const CellCollator &collator) const
{
    for (int r = 0; r < m_rowCount; ++r) {
        if (collator.equals(cellView(c, r), text))
            return r;
    }
    return -1;
}

// Only the contents go. The number of rows and columns, the widths and the current cell stay as
// they are.
void StringGrid::clear()
{
    emit contentAboutToReset();
    m_store = std::make_unique<Store>();
    emit contentReset();
}

// Takes ownership of the table and starts with a new store, so edits, moved rows and inserted
// columns of the old contents are gone. The counts are read first because table is empty after the
// move. A table without fields still shows one column.
void StringGrid::installTable(std::unique_ptr<ParsedTable> table)
{
    const auto rows = static_cast<int>(std::min<std::uint64_t>(table->rowCount, INT_MAX));
    const int cols = std::max(table->maxFields, 1);
    emit contentAboutToReset();
    m_store = std::make_unique<Store>();
    m_store->baseRowCount = table->rowCount;
    m_store->baseFields = table->maxFields;
    m_store->base = std::move(table);
    // Nothing shows the rows as they were read any more.
    m_store->base->dropOneCellRowIndex();
    m_store->base->shrinkSmallIndex();
    // Column 0 keeps its width; every other column comes back new.
    applyExtent(1, rows);
    applyExtent(cols, rows);
    emit contentReset();
}

// Hands the loaded table out and leaves an empty store. Edits are not part of the table and go
// with the old store; the result is null if the rows came from a file table.
std::unique_ptr<ParsedTable> StringGrid::takeTable()
{
    emit contentAboutToReset();
    std::unique_ptr<ParsedTable> table = std::move(m_store->base);
    m_store = std::make_unique<Store>();
    emit contentReset();
    return table;
}

void StringGrid::installFileTable(std::shared_ptr<FileTable> table)
{
    const auto rows = static_cast<int>(std::min<std::uint64_t>(table->rows(), INT_MAX));
    const int cols = std::max(table->maxFields(), 1);
    emit contentAboutToReset();
    m_store = std::make_unique<Store>();
    m_store->baseRowCount = std::min<std::uint64_t>(table->rows(), INT_MAX);
    m_store->baseFields = table->maxFields();
    m_store->file = std::move(table);
    applyExtent(1, rows);
    applyExtent(cols, rows);
    emit contentReset();
}

const FileTable *StringGrid::fileTable() const
{
    return m_store->file.get();
}

// True only if the whole column is known to hold nothing but bytes 0x20 to 0x7E. False may just
// mean that it is not known, as for inserted columns or while rows are still being read.
bool StringGrid::knownPrintable(int c) const
{
    const Store &store = *m_store;
    if (!store.file || store.live || c < 0)
        return false;
    const int pc = store.col(c);
    if (pc < 0)
        return false;
    // The header row is left out where it shows the file's first row.
    const bool pastFirstRow = m_fixedRows > 0 && store.physOf(c, 0) == 0;
    if (!store.file->printableColumn(pc, pastFirstRow))
        return false;
    // The file can answer only for its own cells, so the edits of this column are checked too,
    // including those of rows that are no longer shown. An "é" in UTF-8 is the bytes 0xC3 0xA9 and
    // makes the answer false.
    for (const auto &[p, row] : store.edits) {
        const auto hit = std::lower_bound(row.cells.begin(), row.cells.end(), pc,
                                          [](const auto &e, int col) { return e.first < col; });
        if (hit == row.cells.end() || hit->first != pc)
            continue;
        for (const char ch : hit->second) {
            if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E)
                return false;
        }
    }
    return true;
}

void StringGrid::adoptEmptyTable(std::unique_ptr<ParsedTable> table)
{
    // The row count of the store stays 0, so no cell is read from this table; it is there for
    // loadedTable and takeTable. It never replaces a table or file that the store already has.
    if (table && table->rowCount == 0 && !m_store->base && !m_store->file)
        m_store->base = std::move(table);
}

// A loaded first row counts as content even if its cells are empty. The edits of removed rows are
// searched as well, so text that an undo could bring back also counts.
bool StringGrid::isBlank() const
{
    if (m_store->hasBase(0) || m_store->live)
        return false;
    for (const auto &[p, row] : m_store->edits)
        for (const auto &[c, text] : row.cells)
            if (!text.isEmpty())
                return false;
    return true;
}

// Makes this grid show the chosen rows of another one, in the given order. The file is shared and
// only the edits of those rows are copied, so later edits in either grid do not show in the other.
// It returns false and changes nothing if the source has no file table or is still being read.
bool StringGrid::showRowsOf(const StringGrid &source, const std::vector<int> &rows)
{
    const Store &from = *source.m_store;
    if (!from.file || from.live || &source == this)
        return false;
    auto store = std::make_unique<Store>();
    store->file = from.file;
    store->baseRowCount = from.baseRowCount;
    store->baseFields = from.baseFields;
    store->editColBound = from.editColBound;
    store->freshColText = from.freshColText;
    store->nextFreshRow = from.nextFreshRow;
    store->nextFreshCol = from.nextFreshCol;
    store->colMap = from.colMap;
    // Split and column map are taken over with the edits, because the copied edits are keyed by
    // the physical numbers of the source.
    store->splitCol = from.splitCol;
    store->rowMap.materialize(rows.size());
    if (from.split())
        store->hiddenMap.materialize(rows.size());
    const auto keepEdits = [&](std::uint32_t p) {
        if (from.edits.empty())
            return;
        auto it = from.edits.find(p);
        if (it != from.edits.end())
            store->edits.emplace(p, it->second);
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::uint32_t p = from.phys(rows[i]);
        store->rowMap.head()[i] = p;
        keepEdits(p);
        // The hidden cells may lie in another physical row, whose edits are needed too. If it is
        // the same row, the second emplace does nothing.
        if (from.split()) {
            const std::uint32_t hidden = Store::mapped(from.hiddenMap, rows[i]);
            store->hiddenMap.head()[i] = hidden;
            keepEdits(hidden);
        }
    }
    store->rowMap.updateIdentity();
    store->hiddenMap.updateIdentity();
    emit contentAboutToReset();
    m_store = std::move(store);
    applyExtent(source.ColCount(), static_cast<int>(rows.size()));
    emit contentReset();
    return true;
}

// The count goes back to 0 together with the new source, because get reads live for rows below
// liveRows. This also makes it possible to pass null to stop following.
void StringGrid::followLiveRows(std::shared_ptr<const LiveRows> live)
{
    m_store->live = std::move(live);
    m_store->liveRows = 0;
}

// Takes over the rows counted since the last call. The count is kept in the store, so reads stay
// below it even while the reader goes on. The extent only grows: with 500 rows shown and 200 read,
// it stays at 500.
void StringGrid::showLiveRows()
{
    if (!m_store->live)
        return;
    const std::uint64_t rows = m_store->live->rows();
    if (rows <= m_store->liveRows)
        return;
    m_store->liveRows = rows;
    applyExtent(std::max(m_colCount, m_store->live->maxFields()),
                static_cast<int>(std::min<std::uint64_t>(std::max<std::uint64_t>(rows, m_rowCount), INT_MAX)));
}

// All state is exchanged before the closing signals go out, so listeners never see a mix of both
// grids. The signals come from this grid alone; the other one changes without a signal.
void StringGrid::swapContents(StringGrid &other)
{
    emit contentAboutToReset();
    emit extentAboutToChange(other.m_colCount, other.m_rowCount);
    std::swap(m_store, other.m_store);
    std::swap(m_colWidths, other.m_colWidths);
    std::swap(m_colCount, other.m_colCount);
    std::swap(m_rowCount, other.m_rowCount);
    std::swap(m_fixedRows, other.m_fixedRows);
    std::swap(m_col, other.m_col);
    std::swap(m_row, other.m_row);
    emit extentChanged();
    emit fixedRowsChanged();
    for (int c = 0; c < m_colCount; ++c)
        emit colWidthChanged(c);
    emit contentReset();
    emit currentCellChanged(m_col, m_row);
}

void StringGrid::deleteRowShift(int R)
{
    if (R < 0 || R >= m_rowCount)
        return;
    const int N = m_rowCount;
    // With two rows or fewer the row is only emptied and the count stays.
    if (N <= 2) {
        emit contentAboutToReset();
        for (int c = 0; c < m_colCount; ++c)
            m_store->set(c, R, QByteArray());
        emit contentReset();
        return;
    }
    if (R < N - 1) {
        emit contentAboutToReset();
        m_store->prepareRowMove(m_colCount);
        // One place more than there are rows, because the place just past the end takes part in
        // the shift.
        m_store->materialize(static_cast<std::size_t>(N) + 1);
        auto &map = m_store->rowMap.head();
        const std::uint32_t orphan = map[static_cast<std::size_t>(R)];
        // With N = 5 and R = 1, places 1..4 take the ids of rows 2..5, and place 5 gets the id of
        // the removed row. No id is lost or used twice, so no two rows share cells.
        std::move(map.begin() + R + 1, map.begin() + N + 1, map.begin() + R);
        map[static_cast<std::size_t>(N)] = orphan;
        // Row N keeps what it held: a copy of the visible cells now at N - 1.
        // Only the moving columns of the orphaned physical row are rewritten;
        // its hidden ones (if split off) belong to another row.
        std::vector<QByteArrayView> views;
        rowViews(N - 1, m_colCount, views);
        std::vector<QByteArray> copy;
        copy.reserve(views.size());
        for (QByteArrayView v : views)
            copy.push_back(v.toByteArray());
        // The orphaned row still holds the deleted texts. They are cleared first, so that only
        // non-empty cells of the copy have to be written.
        m_store->clearLogical(orphan, 0, m_store->split() ? m_store->splitCol : Store::AllColumns);
        for (int c = 0; c < m_colCount; ++c) {
            if (!copy[static_cast<std::size_t>(c)].isEmpty())
                m_store->set(c, N, copy[static_cast<std::size_t>(c)]);
        }
        emit contentReset();
    }
    setRowCount(N - 1);
}

// order[i] is the row, counted from first, that goes to place first + i. It has to name each of
// 0..n-1 once, or a row would be shown twice and another lost. With first = 1 and order 2, 0, 1 a
// fresh map becomes 0, 3, 1, 2.
void StringGrid::permuteRows(int first, const std::vector<int> &order)
{
    const int n = static_cast<int>(order.size());
    if (first < 0 || n < 2)
        return;
    emit contentAboutToReset();
    m_store->prepareRowMove(m_colCount);
    // Rows that never moved before (the first sort after a load) are the
    // order itself: no copy of the old map is needed.
    const bool fresh = m_store->rowMap.headSize() == 0 && m_store->rowMap.shift() == 0;
    if (fresh && !m_store->split()) {
        // Written once, without first making every place its own row: for
        // a table of millions of rows that pass over fresh memory costs as
        // much as the order.
        auto &map = m_store->rowMap.head();
        map.reserve(static_cast<std::size_t>(first) + order.size());
        hugearray_detail::adviseHuge(map.data(), map.capacity() * sizeof(map[0]));
        for (int i = 0; i < first; ++i)
            map.push_back(static_cast<std::uint32_t>(i));
        // Rows after the sorted stretch need no entry: the shift is 0, so they still map to
        // themselves.
        for (const int i : order)
            map.push_back(static_cast<std::uint32_t>(first + i));
        emit contentReset();
        return;
    }
    m_store->materialize(static_cast<std::size_t>(first) + n);
    auto &map = m_store->rowMap.head();
    if (fresh) {
        for (int i = 0; i < n; ++i) {
            const int old = first + order[static_cast<std::size_t>(i)];
            map[static_cast<std::size_t>(first + i)] = static_cast<std::uint32_t>(old);
        }
        emit contentReset();
        return;
    }
    // The new ids are gathered aside, because writing them straight into the map would overwrite
    // ids that later places still have to read.
    std::vector<std::uint32_t> moved(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        moved[static_cast<std::size_t>(i)] = map[static_cast<std::size_t>(first + order[static_cast<std::size_t>(i)])];
    std::copy(moved.begin(), moved.end(), map.begin() + first);
    emit contentReset();
}

// An insert is a restore of rows that never existed: new ids without any cells. hidden equals
// rows, so restoreRows sees no divided rows and does not change the split for them.
void StringGrid::insertRows(int at, int count)
{
    if (count <= 0)
        return;
    Removed fresh;
    fresh.rows.resize(static_cast<std::size_t>(count));
    for (std::uint32_t &id : fresh.rows)
        id = m_store->nextFreshRow--;
    fresh.hidden = fresh.rows;
    fresh.splitCol = m_store->splitCol;
    restoreRows(at, fresh);
}

// Only ids leave the maps; the cells stay in the store under those ids. The result can therefore
// be given back to restoreRows, but only while the grid keeps this store.
StringGrid::Removed StringGrid::removeRows(int at, int count)
{
    Removed out;
    if (at < 0 || at >= m_rowCount || count <= 0)
        return out;
    count = std::min(count, m_rowCount - at);
    emit contentAboutToReset();
    out.splitCol = m_store->splitCol;
    const auto first = static_cast<std::size_t>(at);
    const auto n = static_cast<std::size_t>(count);
    out.rows = m_store->rowMap.remove(first, n);
    out.hidden = m_store->split() ? m_store->hiddenMap.remove(first, n) : out.rows;
    int rows = m_rowCount - count;
    if (rows == 0) {
        // The grid cannot have zero rows, so one fresh empty row takes the place of the last ones.
        // refilled tells restoreRows to take it out again.
        const std::vector<std::uint32_t> fresh{m_store->nextFreshRow--};
        m_store->rowMap.insert(0, fresh);
        if (m_store->split())
            m_store->hiddenMap.insert(0, fresh);
        out.refilled = true;
        rows = 1;
    }
    applyExtent(m_colCount, rows);
    emit contentReset();
    return out;
}

void StringGrid::restoreRows(int at, const Removed &removed)
{
    if (removed.rows.empty())
        return;
    at = std::clamp(at, 0, m_rowCount);
    emit contentAboutToReset();
    Store &store = *m_store;
    // Rows that left with their hidden columns split off come back the same
    // way, whatever happened to the split meanwhile.
    if (removed.hidden != removed.rows && store.splitCol != removed.splitCol)
        store.keepHiddenFrom(removed.splitCol);
    int rows = m_rowCount;
    if (removed.refilled) {
        store.rowMap.remove(0, 1);
        if (store.split())
            store.hiddenMap.remove(0, 1);
        --rows;
        at = 0;
    }
    store.rowMap.insert(static_cast<std::size_t>(at), removed.rows);
    if (store.split())
        store.hiddenMap.insert(static_cast<std::size_t>(at), removed.hidden);
    applyExtent(m_colCount, rows + static_cast<int>(removed.rows.size()));
    emit contentReset();
}

// Each new column gets the next negative id: two columns inserted into a new store get -1 and -2.
// No cell of any row is touched.
void StringGrid::insertCols(int at, int count)
{
    if (count <= 0)
        return;
    Removed fresh;
    fresh.cols.resize(static_cast<std::size_t>(count));
    for (int &id : fresh.cols)
        id = m_store->nextFreshCol--;
    fresh.widths.assign(fresh.cols.size(), DefaultColWidth);
    restoreCols(at, fresh);
}

// Works like removeRows: the ids and widths go into the result, while the cells stay stored under
// the ids until restoreCols puts them back.
StringGrid::Removed StringGrid::removeCols(int at, int count)
{
    Removed out;
    if (at < 0 || at >= m_colCount || count <= 0)
        return out;
    count = std::min(count, m_colCount - at);
    emit contentAboutToReset();
    // Column numbers are about to move under the split; fold it back first
    // (nothing to copy unless rows moved while columns were hidden).
    if (m_store->split())
        m_store->unsplit();
    out.cols = m_store->colMap.remove(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
    out.widths = m_colWidths.slice(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
    m_colWidths.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
    int cols = m_colCount - count;
    if (cols == 0) {
        m_store->colMap.insert(0, {m_store->nextFreshCol--});
        m_colWidths.insert(0, {DefaultColWidth});
        out.refilled = true;
        cols = 1;
    }
    applyExtent(cols, m_rowCount);
    // The columns from at on now have the widths of other columns, so each of them is announced.
    for (int c = at; c < m_colCount; ++c)
        emit colWidthChanged(c);
    emit contentReset();
    return out;
}

void StringGrid::restoreCols(int at, const Removed &removed)
{
    if (removed.cols.empty())
        return;
    at = std::clamp(at, 0, m_colCount);
    emit contentAboutToReset();
    if (m_store->split())
        m_store->unsplit();
    int cols = m_colCount;
    if (removed.refilled) {
        m_store->colMap.remove(0, 1);
        m_colWidths.erase(0, 1);
        --cols;
        at = 0;
    }
    m_store->colMap.insert(static_cast<std::size_t>(at), removed.cols);
    m_colWidths.insert(static_cast<std::size_t>(at), removed.widths);
    applyExtent(cols + static_cast<int>(removed.cols.size()), m_rowCount);
    for (int c = at; c < m_colCount; ++c)
        emit colWidthChanged(c);
    emit contentReset();
}

// Expects a block with an entry in loaded for each row, as block makes it. The index i counts
// packed cells only, so it stays still while a row is taken from the loaded table.
std::vector<QByteArray> StringGrid::PackedCells::unpacked() const
{
    std::vector<QByteArray> out;
    std::size_t i = 0;
    for (const std::uint32_t p : loaded) {
        for (int c = col; c < col + cols; ++c)
            out.push_back(p != NoLoadedRow ? loadedCell(p, c).toByteArray() : at(i++).toByteArray());
    }
    return out;
}

QByteArrayView StringGrid::PackedCells::loadedCell(std::uint32_t p, int c) const
{
    return file ? file->cell(p, c) : table->cell(p, c);
}

// Saves cells for a later setBlock. A row that is still the file's own costs just its number;
// other rows are packed as bytes. The block points to the loaded table without owning it, so it
// must not be unpacked after that table is gone.
StringGrid::PackedCells StringGrid::block(int col, int cols, const std::vector<int> &rows) const
{
    PackedCells out;
    if (col < 0 || cols <= 0)
        return out;
    out.table = m_store->base.get();
    out.file = m_store->file.get();
    out.col = col;
    out.cols = cols;
    out.loaded.resize(rows.size(), NoLoadedRow);
    std::vector<QByteArrayView> views;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const int r = rows[k];
        if (r >= 0 && r < m_rowCount)
            loadedRows(r, r + 1, &out.loaded[k]);
        if (out.loaded[k] != NoLoadedRow)
            continue;
        rowViews(r, col + cols, views);
        for (int c = col; c < col + cols; ++c) {
            out.bytes.append(views[static_cast<std::size_t>(c)]);
            out.ends.push_back(out.bytes.size());
        }
    }
    return out;
}

// Puts back what block saved. rows must have the same order as in that call, because the packed
// texts are taken one after another. Texts are also consumed for a negative row, which keeps the
// later rows in step.
void StringGrid::setBlock(int col, int cols, const std::vector<int> &rows, const PackedCells &texts)
{
    if (col < 0 || cols <= 0)
        return;
    emit contentAboutToReset();
    std::vector<QByteArray> row(static_cast<std::size_t>(cols));
    std::size_t i = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const int r = rows[k];
        const std::uint32_t p = k < texts.loaded.size() ? texts.loaded[k] : NoLoadedRow;
        if (p != NoLoadedRow) {
            // The row was the file's own, and the steps since changed only
            // what they take back: it becomes the file's row again.
            if (texts.table == m_store->base.get() && texts.file == m_store->file.get() && r >= 0
                && m_store->colMap.identity() && m_store->whole(r) && m_store->phys(r) == p) {
                // Erases all edits of the row, not just those in the given columns. This relies on
                // the row having been without any edits when the block was made.
                m_store->edits.erase(p);
                continue;
            }
            for (int c = 0; c < cols; ++c)
                row[static_cast<std::size_t>(c)] = texts.loadedCell(p, col + c).toByteArray();
        } else {
            for (QByteArray &text : row)
                text = i < texts.size() ? texts.at(i++).toByteArray() : QByteArray();
        }
        if (r >= 0) {
            m_store->setRun(r, col, cols, row.data());
            m_store->settle(r);
        }
    }
    emit contentReset();
}

// texts holds cols texts for each row, one row after the other. If it is empty, the cells are
// cleared instead.
void StringGrid::setBlock(int col, int cols, const std::vector<int> &rows, const std::vector<QByteArray> &texts)
{
    if (col < 0 || cols <= 0)
        return;
    emit contentAboutToReset();
    m_store->edits.reserve(m_store->edits.size() + rows.size());
    std::size_t i = 0;
    for (int r : rows) {
        if (r >= 0) {
            m_store->setRun(r, col, cols, texts.empty() ? nullptr : texts.data() + i);
            m_store->settle(r);
        }
        // Also advances past a skipped row, so that the next one starts at its own texts.
        i += static_cast<std::size_t>(cols);
    }
    emit contentReset();
}

// Gives whole inserted columns their texts without an edit per cell. The block must hold
// rows.size() * cols cells, row by row, and no references to loaded rows; with other input it
// returns before anything changes or is signalled.
void StringGrid::fillNewCols(int col, int cols, const std::vector<int> &rows, std::shared_ptr<const PackedCells> texts)
{
    if (col < 0 || cols <= 0 || col + cols > m_colCount || !texts
        || texts->size() != rows.size() * static_cast<std::size_t>(cols) || !texts->loaded.empty())
        return;
    Store &store = *m_store;
    Store::FilledCols block;
    for (int c = col; c < col + cols; ++c) {
        if (store.col(c) >= 0)
            return; // not an inserted column
        block.ids.push_back(store.col(c));
    }
    emit contentAboutToReset();
    // Every column then lives in the rows of rowMap.
    if (store.split())
        store.unsplit();
    // The loaded rows are the physical rows 0..n-1; rows made since are few
    // and scattered, and take their cells as edits.
    const std::size_t dense = store.base ? static_cast<std::size_t>(store.base->rowCount) : 0;
    block.lineOf.assign(dense, Store::FilledCols::NoLine);
    std::vector<QByteArray> row(static_cast<std::size_t>(cols));
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const int r = rows[k];
        if (r < 0 || r >= m_rowCount)
            continue;
        const std::uint32_t p = store.phys(r);
        if (p < dense) {
            // Stored by physical row, so the texts follow their row when rows are sorted or
            // removed later.
            block.lineOf[p] = static_cast<std::uint32_t>(k);
            continue;
        }
        for (int c = 0; c < cols; ++c)
            row[static_cast<std::size_t>(c)] = texts->at(k * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)).toByteArray();
        store.setRun(r, col, cols, row.data());
    }
    block.texts = std::move(texts);
    store.filled.push_back(std::move(block));
    store.freshColText = true;
    emit contentReset();
}

// Drops the texts of filled columns whose removal will not be undone. A block is judged by its
// first column and goes as a whole, so the removal passed in should cover all of its columns.
void StringGrid::forgetFilledCols(const Removed &removed)
{
    std::erase_if(m_store->filled, [&](const Store::FilledCols &block) {
        return std::find(removed.cols.begin(), removed.cols.end(), block.ids.front()) != removed.cols.end();
    });
}

// For each row gives its number in the loaded table if it shows exactly the loaded cells, or else
// NoLoadedRow. Moved columns rule out every row at once, so that is tested before the loop. The
// caller must keep from at 0 or above.
void StringGrid::loadedRows(int from, int to, std::uint32_t *out) const
{
    const Store &store = *m_store;
    const bool columnsInPlace = store.colMap.identity();
    for (int r = from; r < to; ++r) {
        const std::uint32_t p = store.phys(r);
        const bool plain = columnsInPlace && store.whole(r) && store.hasBase(p)
            && (store.edits.empty() || !store.edits.count(p));
        out[r - from] = plain ? p : NoLoadedRow;
    }
}
