/*
 * Turns requests to change a table into undo steps on m_undo, and keeps the row filter and the
 * preview of a load in step with the grid. An operation checks its arguments, files a record in
 * m_note through journal() and hands a step to push(), which refuses it during a preview and
 * otherwise announces the record just before the step runs. Column changes are signalled ahead, so
 * the filters' column numbers shift first and the grid's own signals then rebuild the visible
 * rows. load() and reset() go round the steps: they replace the table and empty the stack.
 */
#include "ui/tabledocument.h"

#include "table/columnmove.h"

#include "table/cellsearch.h"
#include "table/csvfile.h"
#include "ui/backgroundload.h"
#include "ui/filewatch.h"
#include "ui/rangesteps.h"
#include "ui/undocommands.h"

#include <algorithm>

namespace {

QByteArray num(qint64 value)
{
    return QByteArray::number(value);
}

// Row numbers as one field: "3,5,8".
QByteArray numbers(const std::vector<int> &values)
{
    QByteArray out;
    out.reserve(qsizetype(values.size()) * 8);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ',';
        out += QByteArray::number(values[i]);
    }
    return out;
}

} // namespace

TableDocument::TableDocument(QObject *parent) : QObject(parent)
{
    // Connected before any view, so that views hear of the rebuilt filter
    // before they repaint for the change that caused it.
    connect(&m_grid, &StringGrid::contentReset, this, &TableDocument::rebuildRowFilter);
    connect(&m_grid, &StringGrid::extentChanged, this, &TableDocument::rebuildRowFilter);
    connect(&m_grid, &StringGrid::fixedRowsChanged, this, &TableDocument::rebuildRowFilter);
    // The filters follow their columns; the grid's reset after the change
    // builds the rows again.
    connect(this, &TableDocument::colsInserting, this, [this](int at, int count) {
        m_filters.shiftColumns(at, count);
        followText();
    });
    connect(this, &TableDocument::colsRemoving, this, [this](int first, int count) {
        // A negative count stands for removal: taking out 2 columns at 3 passes (3, -2).
        m_filters.shiftColumns(first, -count);
        followText();
    });
    connect(this, &TableDocument::colsMoving, this, [this](int first, int count, int delta) {
        // The signal comes before the move, so the filters are renumbered while the grid still has
        // its old column order.
        followColumns(columnMoveOrder(m_grid.ColCount(), first, count, delta));
    });
    connect(&m_loadTimer, &QTimer::timeout, this, &TableDocument::showLoadProgress);
}

TableDocument::~TableDocument()
{
    // The stack empties itself on the way out; its listeners may be gone,
    // and so may those of a load still under way.
    m_undo.blockSignals(true);
    blockSignals(true);
    m_load.reset();
}

void TableDocument::setFound(bool found)
{
    if (m_found == found)
        return;
    m_found = found;
    emit foundChanged(m_found);
}

void TableDocument::setCurrentFile(const QString &path)
{
    if (m_currentFile == path)
        return;
    m_currentFile = path;
    emit currentFileChanged();
}

void TableDocument::setCell(int col, int row, const QByteArray &text, QStringView stepKey)
{
    // Only negative positions are turned away; a cell beyond the extent still becomes a step.
    if (col < 0 || row < 0)
        return;
    journal({"cell", num(col), num(row), text, stepKey.toUtf8()});
    push(std::make_unique<SetCellsStep>(*this, stepKey, std::vector<SetCellsStep::Cell>{{col, row, text}}));
}

void TableDocument::setColCount(int n, QStringView stepKey)
{
    // A count below 1 is compared as 1, so asking for 0 columns in a one-column grid makes no
    // step. The record and the step get n as it was given.
    if (std::max(n, 1) == m_grid.ColCount())
        return;
    journal({"cols", num(n), stepKey.toUtf8()});
    push(std::make_unique<ExtentStep>(*this, stepKey, n, m_grid.RowCount()));
}

void TableDocument::setRowCount(int n, QStringView stepKey)
{
    if (std::max(n, 1) == m_grid.RowCount())
        return;
    journal({"rows", num(n), stepKey.toUtf8()});
    push(std::make_unique<ExtentStep>(*this, stepKey, m_grid.ColCount(), n));
}

void TableDocument::deleteRow(int row, QStringView stepKey)
{
    if (row < 0 || row >= m_grid.RowCount())
        return;
    journal({"delrow", num(row), stepKey.toUtf8()});
    push(std::make_unique<DeleteRowStep>(*this, stepKey, row));
}

void TableDocument::reorderRows(std::vector<int> order, QStringView stepKey)
{
    if (order.size() < 2)
        return;
    // A record noted before (a sort's) stands; the text of millions of row
    // numbers is not built for nothing.
    if (m_note.empty())
        journal({"perm", numbers(order), stepKey.toUtf8()});
    // The order is relative to the first row below the header: with one fixed row, an entry of 0
    // means document row 1.
    push(std::make_unique<PermuteRowsStep>(*this, stepKey, m_grid.FixedRows(), std::move(order)));
}

std::unique_ptr<QUndoCommand> TableDocument::replaceCellsStep(std::vector<CellChange> cells, QStringView stepKey)
{
    if (cells.empty())
        return nullptr;
    std::vector<SetCellsStep::Cell> step;
    step.reserve(cells.size());
    // The texts are moved out of cells, so whoever still needs them must read them before this
    // call.
    for (CellChange &cell : cells)
        step.push_back({cell.col, cell.row, std::move(cell.text)});
    return std::make_unique<SetCellsStep>(*this, stepKey, std::move(step));
}

// Lays the step out flat: the tag, the step key, then column, row and text for each cell. Two
// cells give 2 + 3 * 2 = 8 fields.
JournalRecord TableDocument::cellsRecord(const std::vector<CellChange> &cells, QStringView stepKey)
{
    JournalRecord record{"cells", stepKey.toUtf8()};
    record.reserve(2 + 3 * cells.size());
    for (const CellChange &cell : cells) {
        record.push_back(num(cell.col));
        record.push_back(num(cell.row));
        record.push_back(cell.text);
    }
    return record;
}

void TableDocument::replaceCells(std::vector<CellChange> cells, QStringView stepKey)
{
    if (cells.empty())
        return;
    // The record is made first, because building the step empties the texts.
    journal(cellsRecord(cells, stepKey));
    if (std::unique_ptr<QUndoCommand> step = replaceCellsStep(std::move(cells), stepKey))
        push(std::move(step));
}

void TableDocument::showRows(const RowFilter::Criteria &criteria, std::vector<int> rows)
{
    // m_filters is what rebuildRowFilter works from later, so the criteria go there as well as
    // into m_filter; otherwise the next rebuild would bring back the old text filter.
    m_filters.text = criteria;
    m_filter.setCriteria(criteria);
    m_filter.show(std::move(rows));
    keepCurrentRowVisible();
    emit rowFilterChanged();
}

void TableDocument::showRows(ColumnFilters filters, std::vector<int> rows)
{
    if (filters.isEmpty()) {
        m_filters = {};
        clearRowFilter();
        return;
    }
    m_filters = std::move(filters);
    if (m_filters.text)
        m_filter.setCriteria(*m_filters.text);
    m_filter.show(std::move(rows));
    keepCurrentRowVisible();
    emit rowFilterChanged();
}

void TableDocument::clearRowFilter()
{
    // Emptied even when no filter is active, so that no leftover criteria can take part in a later
    // rebuild.
    m_filters = {};
    if (!m_filter.isActive())
        return;
    m_filter.clear();
    emit rowFilterChanged();
}

void TableDocument::rebuildRowFilter()
{
    if (!m_filter.isActive())
        return;
    // Works the rows out anew from the current cells and m_filters; the header rows are left out
    // of the search by starting at FixedRows().
    m_filter.show(columnFilterRows(m_grid, m_filters, m_grid.FixedRows()));
    emit rowFilterChanged();
}

// Turns the order round to learn where each old column went. For order {1, 2, 0}, now becomes {2,
// 0, 1}: a filter on old column 0 moves to column 2. A column outside the order keeps its number.
void TableDocument::followColumns(const std::vector<int> &order)
{
    // order[i] is the old column that new column i shows.
    std::vector<int> now(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        now[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
    const auto moved = [&now](int col) {
        return col >= 0 && col < static_cast<int>(now.size()) ? now[static_cast<std::size_t>(col)] : col;
    };
    if (m_filters.text)
        m_filters.text->column = moved(m_filters.text->column);
    for (ValueSelection &values : m_filters.values)
        values.column = moved(values.column);
    followText();
}

// Hands the text filter's new column on to m_filter. When the change of columns left no filter at
// all, the view is cleared, so that rows are not hidden by a filter that no longer exists.
void TableDocument::followText()
{
    if (m_filters.text)
        m_filter.setCriteria(*m_filters.text);
    else if (m_filters.isEmpty() && m_filter.isActive())
        clearRowFilter();
}

// Takes the first visible row below the hidden current one, or the last visible row when none
// follows. With rows {2, 5, 9}, row 6 goes to 9 and row 12 also goes to 9; with no visible rows
// the current cell stays. The binary search needs the rows ascending.
void TableDocument::keepCurrentRowVisible()
{
    if (!m_filter.isActive() || m_filter.viewRow(m_grid.Row()) >= 0)
        return;
    const std::vector<int> &rows = m_filter.rows();
    auto below = std::lower_bound(rows.begin(), rows.end(), m_grid.Row());
    if (below == rows.end() && below != rows.begin())
        --below;
    if (below != rows.end())
        m_grid.setRow(*below);
}

void TableDocument::setRange(int col, int cols, std::vector<int> rows, std::vector<QByteArray> texts,
                             QStringView stepKey, int growCols, int growRows)
{
    if (col < 0 || cols <= 0 || rows.empty())
        return;
    // The default 0 never grows anything, and each direction grows by itself: a grid of 5 columns
    // and 10 rows asked for 7 and 0 becomes 7 by 10.
    const bool grows = growCols > m_grid.ColCount() || growRows > m_grid.RowCount();
    JournalRecord record{"range", num(col), num(cols), num(growCols), num(growRows), stepKey.toUtf8(), numbers(rows)};
    // The texts follow seven fixed fields, so a record of exactly seven empties the cells.
    record.insert(record.end(), texts.begin(), texts.end());
    journal(std::move(record));
    if (grows) {
        // Checked here as well as in push(), because a refusal there would come after the macro
        // was opened and leave an empty step on the stack.
        if (inPreview()) {
            m_note.clear();
            emit editRefused();
            return;
        }
        // Announced once for both pushes and before the grid grows, since the record describes the
        // whole change from the table as it is now. m_grouped then keeps push() from announcing
        // either part.
        emitJournal();
        m_grouped = true;
        // Set before the macro opens and held until it is closed, so that the stack's index
        // signals in between count as a push, not as an undo or redo.
        m_pushing = true;
        m_undo.beginMacro(stepKey.toString());
        push(std::make_unique<ExtentStep>(*this, stepKey, std::max(growCols, m_grid.ColCount()),
                                          std::max(growRows, m_grid.RowCount())));
    }
    StringGrid::PackedCells packed;
    packed.col = col;
    packed.cols = cols;
    qsizetype bytes = 0;
    for (const QByteArray &text : texts)
        bytes += text.size();
    packed.bytes.reserve(bytes);
    packed.ends.reserve(texts.size());
    for (QByteArray &text : texts) {
        packed.bytes.append(text);
        // Each entry is the end of its text in the joined bytes: "ab", "" and "c" give ends 2, 2
        // and 3, so an empty text repeats the end before it.
        packed.ends.push_back(packed.bytes.size());
        text = QByteArray();
    }
    push(std::make_unique<SetPackedBlockStep>(*this, stepKey, col, cols, std::move(rows), std::move(packed)));
    if (grows) {
        m_undo.endMacro();
        m_grouped = false;
        m_pushing = false;
    }
}

void TableDocument::insertRows(int at, int count, QStringView stepKey)
{
    // at may equal RowCount(), which appends the rows after the last one.
    if (count <= 0 || at < 0 || at > m_grid.RowCount())
        return;
    journal({"insrows", num(at), num(count), stepKey.toUtf8()});
    push(std::make_unique<InsertRowsStep>(*this, stepKey, at, count));
}

void TableDocument::removeRows(std::vector<int> rows, QStringView stepKey)
{
    // Rows outside the grid are dropped before the record is made, so the journal and the step
    // name the same rows.
    std::erase_if(rows, [this](int r) { return r < 0 || r >= m_grid.RowCount(); });
    if (rows.empty())
        return;
    journal({"remrows", stepKey.toUtf8(), numbers(rows)});
    push(std::make_unique<RemoveRowsStep>(*this, stepKey, std::move(rows)));
}

void TableDocument::insertCols(int at, int count, QStringView stepKey)
{
    if (count <= 0 || at < 0 || at > m_grid.ColCount())
        return;
    journal({"inscols", num(at), num(count), stepKey.toUtf8()});
    push(std::make_unique<InsertColsStep>(*this, stepKey, at, count));
}

void TableDocument::removeCols(int first, int count, QStringView stepKey)
{
    if (count <= 0 || first < 0 || first >= m_grid.ColCount())
        return;
    journal({"remcols", num(first), num(count), stepKey.toUtf8()});
    push(std::make_unique<RemoveColsStep>(*this, stepKey, first, count));
}

void TableDocument::journal(JournalRecord record)
{
    // The first record wins: one set through noteNextStep() beforehand is kept over the
    // operation's own.
    if (m_note.empty())
        m_note = std::move(record);
}

void TableDocument::emitJournal()
{
    // A step pushed without a record is announced as opaque. The note is cleared before the
    // signal, so it cannot be taken for the next step's.
    JournalRecord record = m_note.empty() ? JournalRecord{"opaque"} : std::move(m_note);
    m_note.clear();
    emit stepJournaled(record);
}

void TableDocument::push(std::unique_ptr<QUndoCommand> command)
{
    // The grid holds a few lines of a file still being read.
    if (inPreview()) {
        // The note goes with the refused step; left behind, it would be announced for the next
        // one.
        m_note.clear();
        emit editRefused();
        return;
    }
    if (!m_grouped)
        emitJournal();
    // Restored rather than set to false, because setRange holds the flag across several pushes.
    const bool pushing = m_pushing;
    m_pushing = true;
    // The stack takes ownership and runs the command's redo() at once.
    m_undo.push(command.release());
    m_pushing = pushing;
}

void TableDocument::beginPreview(LoadedFile head)
{
    if (!head.table)
        return;
    // Only the first head sets the table aside. A later one replaces the preview alone, so m_kept
    // still holds the real table. Contents are swapped and m_grid stays the same object, which
    // keeps the connections to it valid.
    if (!m_kept) {
        m_kept = std::make_unique<StringGrid>();
        m_grid.swapContents(*m_kept);
        // The whole file will be put in place of the kept table, which keeps
        // its header row and the width of column 0 across a load.
        m_grid.setColWidths(0, m_kept->ColWidths(0));
    }
    const int column0Width = m_kept->ColWidths(0);
    m_grid.setColWidths(0, column0Width);
    csvtogrid(m_grid, std::move(head.table));
    // The header setting is taken from the kept table after the head has been filled in.
    m_grid.setFixedRows(m_kept->FixedRows());
}

void TableDocument::followPreview(std::shared_ptr<const LiveRows> live)
{
    if (inPreview())
        m_grid.followLiveRows(std::move(live));
}

void TableDocument::growPreview()
{
    // Growth reported after the preview has ended is ignored, so it cannot add rows to the real
    // table.
    if (inPreview())
        m_grid.showLiveRows();
}

void TableDocument::cancelPreview()
{
    if (!m_kept)
        return;
    m_grid.swapContents(*m_kept);
    m_kept.reset();
}

void TableDocument::load(const QString &path, LoadedFile loaded)
{
    if (m_kept) {
        // As if the file had been put in place of the kept table directly.
        m_grid.setColWidths(0, m_kept->ColWidths(0));
        m_grid.setFixedRows(m_kept->FixedRows());
        m_kept.reset();
    }
    m_separator = loaded.separator;
    m_encoding = loaded.encoding;
    m_lineEnd = loaded.lineEnd;
    m_savedSinceRead = false;
    clearRowFilter();
    // Raised while the old table is still in the grid, ahead of its replacement.
    emit tableReplacedByNew();
    loadTable(m_grid, loaded);
    // The steps describe the old table and cannot be undone on the new one. Clearing also returns
    // the stack to its clean state, so the document counts as unmodified.
    m_undo.clear();
    // Comes last, so that listeners to currentFileChanged find the new table and an empty history.
    setCurrentFile(path);
}

void TableDocument::reset()
{
    // Stopped first, so that a load under way cannot put its file into the new table.
    cancelLoad();
    m_kept.reset();
    setSource(FileSource());
    m_encoding = TextEncoding();
    m_lineEnd = LineEnd::CrLf;
    m_savedSinceRead = false;
    clearRowFilter();
    emit tableReplacedByNew();
    resetTable(m_grid);
    m_undo.clear();
    setCurrentFile(QString());
}
