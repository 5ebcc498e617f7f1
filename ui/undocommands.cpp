/*
 * Makes table changes that can be run, taken back and run again. The base notes the current cell
 * before the subclass's apply() and puts it back after revert(). Cell edits and the line end read
 * their old values when built, while an extent change and a row removal record theirs anew in each
 * apply(), so revert() needs the table as apply() left it.
 */
#include "ui/undocommands.h"

#include "table/stringgrid.h"
#include "ui/tabledocument.h"

#include <algorithm>

namespace {

// Many cells are announced as one change; a single cell keeps its own notice.
class CellBatch
{
public:
    // A null pointer means no batch: with 0 or 1 cells neither beginUpdate() nor endUpdate() is
    // called, with 3 both are.
    CellBatch(StringGrid &grid, std::size_t cells) : m_grid(cells > 1 ? &grid : nullptr)
    {
        if (m_grid)
            m_grid->beginUpdate(cells);
    }
    ~CellBatch()
    {
        if (m_grid)
            m_grid->endUpdate();
    }
    CellBatch(const CellBatch &) = delete;
    CellBatch &operator=(const CellBatch &) = delete;

private:
    StringGrid *m_grid;
};

} // namespace

TableStep::TableStep(TableDocument &document, QStringView textKey) : m_document(document)
{
    setText(textKey.toString());
}

void TableStep::redo()
{
    const StringGrid &grid = m_document.grid();
    m_col = grid.Col();
    m_row = grid.Row();
    apply();
}

// revert() comes first because the saved cell may lie outside the table until then: with 10 rows
// cut to 5, row 8 exists again only once the count is back.
void TableStep::undo()
{
    revert();
    StringGrid &grid = m_document.grid();
    grid.setCol(m_col);
    grid.setRow(m_row);
}

SetCellsStep::SetCellsStep(TableDocument &document, QStringView textKey, std::vector<Cell> cells)
    : TableStep(document, textKey), m_new(std::move(cells))
{
    // m_old runs parallel to m_new and is filled before anything is written, so these cells must
    // not change between building the step and its first redo().
    m_old.reserve(m_new.size());
    for (const Cell &cell : m_new)
        m_old.push_back(document.grid().Cells(cell.col, cell.row));
}

std::size_t SetCellsStep::historyBytes() const
{
    std::size_t bytes = m_new.capacity() * sizeof(Cell) + m_old.capacity() * sizeof(QByteArray);
    for (std::size_t i = 0; i < m_new.size(); ++i)
        bytes += std::size_t(m_new[i].text.capacity() + m_old[i].capacity());
    return bytes;
}

void SetCellsStep::apply()
{
    StringGrid &grid = m_document.grid();
    const CellBatch batch(grid, m_new.size());
    for (const Cell &cell : m_new)
        grid.setCells(cell.col, cell.row, cell.text);
}

void SetCellsStep::revert()
{
    StringGrid &grid = m_document.grid();
    const CellBatch batch(grid, m_new.size());
    // Backwards, so that a cell named twice ends with its first old text.
    for (std::size_t i = m_new.size(); i-- > 0;)
        grid.setCells(m_new[i].col, m_new[i].row, m_old[i]);
}

// order must hold each number from 0 to its size minus 1 exactly once, since revert() uses the
// values as indexes.
PermuteRowsStep::PermuteRowsStep(TableDocument &document, QStringView textKey, int first, std::vector<int> order)
    : TableStep(document, textKey), m_first(first), m_order(std::move(order))
{
    m_order.shrink_to_fit();
}

void PermuteRowsStep::apply()
{
    m_document.grid().permuteRows(m_first, m_order);
}

void PermuteRowsStep::revert()
{
    // The order {2, 0, 1} turns rows A B C into C A B; its inverse {1, 2, 0} gives A B C again.
    std::vector<int> inverse(m_order.size());
    for (std::size_t i = 0; i < m_order.size(); ++i)
        inverse[static_cast<std::size_t>(m_order[i])] = static_cast<int>(i);
    m_document.grid().permuteRows(m_first, inverse);
}

ExtentStep::ExtentStep(TableDocument &document, QStringView textKey, int cols, int rows)
    : TableStep(document, textKey), m_cols(cols), m_rows(rows)
{
}

void ExtentStep::apply()
{
    StringGrid &grid = m_document.grid();
    m_oldCols = grid.ColCount();
    m_oldRows = grid.RowCount();
    m_oldFixedRows = grid.FixedRows();
    // Each redo() fills the list again, so the widths of an earlier run must go.
    m_removedWidths.clear();
    // Going from 6 columns to 4 keeps the widths of columns 4 and 5; growing keeps none.
    for (int c = std::max(m_cols, 1); c < m_oldCols; ++c)
        m_removedWidths.push_back(grid.ColWidths(c));
    grid.setColCount(m_cols);
    grid.setRowCount(m_rows);
}

void ExtentStep::revert()
{
    StringGrid &grid = m_document.grid();
    // Read before the count changes: this is the first column that went, where the kept widths
    // start.
    const int first = grid.ColCount();
    grid.setColCount(m_oldCols);
    grid.setRowCount(m_oldRows);
    for (std::size_t i = 0; i < m_removedWidths.size(); ++i)
        grid.setColWidths(first + static_cast<int>(i), m_removedWidths[i]);
    grid.setFixedRows(m_oldFixedRows);
}

DeleteRowStep::DeleteRowStep(TableDocument &document, QStringView textKey, int row)
    : TableStep(document, textKey), m_deleted(row)
{
}

std::size_t DeleteRowStep::historyBytes() const
{
    std::size_t bytes = m_texts.capacity() * sizeof(QByteArray);
    for (const QByteArray &text : m_texts)
        bytes += std::size_t(text.capacity());
    return bytes;
}

void DeleteRowStep::apply()
{
    StringGrid &grid = m_document.grid();
    m_oldRows = grid.RowCount();
    const QList<QByteArray> row = grid.Rows(m_deleted);
    m_texts.assign(row.begin(), row.end());
    grid.deleteRowShift(m_deleted);
}

void DeleteRowStep::revert()
{
    StringGrid &grid = m_document.grid();
    grid.setRowCount(m_oldRows);
    // Two rows or fewer: the row was only emptied.
    if (m_oldRows > 2 && m_deleted < m_oldRows - 1) {
        // The rows below moved up one and the one below the extent was copied
        // into the last; moving them down again leaves that copy in the
        // deleted row's place, where its own text goes back.
        const int moved = m_oldRows - m_deleted + 1;
        // With 5 rows and row 1 deleted, moved is 5 and covers rows 1 to 5, row 5 lying just below
        // the extent. The order {4, 0, 1, 2, 3} brings row 5 up to row 1 and shifts rows 1 to 4
        // down by one.
        std::vector<int> order(static_cast<std::size_t>(moved));
        order[0] = moved - 1;
        for (int i = 1; i < moved; ++i)
            order[static_cast<std::size_t>(i)] = i - 1;
        grid.permuteRows(m_deleted, order);
    }
    for (std::size_t c = 0; c < m_texts.size(); ++c)
        grid.setCells(static_cast<int>(c), m_deleted, m_texts[c]);
}

// Not a TableStep, so undoing it leaves the current cell alone.
LineEndStep::LineEndStep(TableDocument &document, LineEnd lineEnd, QStringView textKey)
    : m_document(document), m_new(lineEnd), m_old(document.lineEnd())
{
    setText(textKey.toString());
}

void LineEndStep::redo()
{
    m_document.setLineEnd(m_new);
}

void LineEndStep::undo()
{
    m_document.setLineEnd(m_old);
}
