/*
 * Undo steps that change a table's grid in place. Each apply() makes its change and each revert()
 * takes it back, so one object serves undo and redo over and over. Steps that take something away
 * keep what revert() needs to restore it, while the insertions keep only a position and a count.
 * The column steps also emit a signal on the document before they touch the grid, so a directly
 * connected listener still finds the old columns there.
 */
#include "ui/rangesteps.h"

#include "ui/tabledocument.h"

SetPackedBlockStep::SetPackedBlockStep(TableDocument &document, QStringView textKey, int col, int cols,
                                       std::vector<int> rows, StringGrid::PackedCells texts)
    : TableStep(document, textKey), m_col(col), m_cols(cols), m_rows(std::move(rows)), m_new(std::move(texts))
{
}

std::size_t SetPackedBlockStep::historyBytes() const
{
    // Capacity is counted rather than size, since that is the memory the vectors hold. The figure
    // moves with the step's state: m_old is filled by apply() and emptied by revert().
    return m_rows.capacity() * sizeof(int)
           + (m_new.ends.capacity() + m_old.ends.capacity()) * sizeof(qsizetype)
           + (m_new.loaded.capacity() + m_old.loaded.capacity()) * sizeof(std::uint32_t)
           + std::size_t(m_new.bytes.capacity() + m_old.bytes.capacity());
}

void SetPackedBlockStep::apply()
{
    StringGrid &grid = m_document.grid();
    // Read when the step runs, so that a step built ahead of columns it
    // inserts itself (a split) keeps what those held.
    m_old = grid.block(m_col, m_cols, m_rows);
    // Emptied cells of the loaded file cost no text at all that way.
    if (m_new.size() == 0 && m_new.loaded.empty())
        grid.setBlock(m_col, m_cols, m_rows, std::vector<QByteArray>());
    else
        grid.setBlock(m_col, m_cols, m_rows, m_new);
}

void SetPackedBlockStep::revert()
{
    m_document.grid().setBlock(m_col, m_cols, m_rows, m_old);
    // apply() reads the old cells again on redo, so keeping them here would only cost memory.
    m_old = {};
}

InsertRowsStep::InsertRowsStep(TableDocument &document, QStringView textKey, int at, int count)
    : TableStep(document, textKey), m_at(at), m_count(count)
{
}

void InsertRowsStep::apply()
{
    m_document.grid().insertRows(m_at, m_count);
}

void InsertRowsStep::revert()
{
    // The rows were empty: nothing of them needs keeping.
    m_document.grid().removeRows(m_at, m_count);
}

RemoveRowsStep::RemoveRowsStep(TableDocument &document, QStringView textKey, std::vector<int> rows)
    : TableStep(document, textKey), m_rows(std::move(rows))
{
}

std::size_t RemoveRowsStep::historyBytes() const
{
    std::size_t bytes = m_rows.capacity() * sizeof(int);
    for (const auto &[at, removed] : m_removed)
        bytes += (removed.rows.capacity() + removed.hidden.capacity()) * sizeof(std::uint32_t);
    return bytes;
}

void RemoveRowsStep::apply()
{
    StringGrid &grid = m_document.grid();
    m_oldFixedRows = grid.FixedRows();
    m_removed.clear();
    // From the bottom up, so that the rows still to go keep their numbers.
    std::size_t end = m_rows.size();
    // Neighbouring rows go in one call: rows 2, 3, 7 give removeRows(7, 1) and then removeRows(2,
    // 2). The grouping relies on ascending numbers without repeats.
    while (end > 0) {
        std::size_t begin = end - 1;
        while (begin > 0 && m_rows[begin - 1] == m_rows[begin] - 1)
            --begin;
        const int at = m_rows[begin];
        m_removed.emplace_back(at, grid.removeRows(at, static_cast<int>(end - begin)));
        end = begin;
    }
}

void RemoveRowsStep::revert()
{
    StringGrid &grid = m_document.grid();
    // Walks the runs lowest first, the reverse of their removal. A run's number counts the rows
    // above it, so those must be back before it is restored.
    for (auto it = m_removed.rbegin(); it != m_removed.rend(); ++it)
        grid.restoreRows(it->first, it->second);
    m_removed.clear();
    // A table cut down to one row lost its header row with the rest.
    grid.setFixedRows(m_oldFixedRows);
}

InsertColsStep::InsertColsStep(TableDocument &document, QStringView textKey, int at, int count)
    : TableStep(document, textKey), m_at(at), m_count(count)
{
}

void InsertColsStep::apply()
{
    emit m_document.colsInserting(m_at, m_count);
    m_document.grid().insertCols(m_at, m_count);
}

void InsertColsStep::revert()
{
    emit m_document.colsRemoving(m_at, m_count);
    m_document.grid().removeCols(m_at, m_count);
}

RemoveColsStep::RemoveColsStep(TableDocument &document, QStringView textKey, int first, int count)
    : TableStep(document, textKey), m_first(first), m_count(count)
{
}

std::size_t RemoveColsStep::historyBytes() const
{
    return (m_removed.cols.capacity() + m_removed.widths.capacity()) * sizeof(int);
}

void RemoveColsStep::apply()
{
    emit m_document.colsRemoving(m_first, m_count);
    m_removed = m_document.grid().removeCols(m_first, m_count);
}

void RemoveColsStep::revert()
{
    // The count comes from what removeCols() handed back, so it must be read before m_removed is
    // emptied.
    emit m_document.colsInserting(m_first, static_cast<int>(m_removed.cols.size()));
    m_document.grid().restoreCols(m_first, m_removed);
    m_removed = {};
}
