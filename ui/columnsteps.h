#pragma once

#include "table/splitjoin.h"
#include "table/stringgrid.h"
#include "ui/undocommands.h"

#include <QByteArray>

#include <memory>
#include <vector>

class QUndoCommand;
class TableDocument;

// The undo steps of the column tools. Each function returns one step for
// TableDocument::push (null when there is nothing to do); what a step keeps
// is what it needs to go back: the old texts of the cells it writes, the
// row order, the columns it inserted. Each also notes its journal record on
// the document (its parameters, or its cells as text), which the command may
// replace by the parameters it knows.

// Inserts cols new columns before at holding a packed block of rows, as
// fillNewCols keeps it; undo removes them, redo brings back the same ones.
// Split column uses it: its old texts are known to be empty.
class NewFilledColumnsStep final : public TableStep
{
public:
    NewFilledColumnsStep(TableDocument &document, QStringView textKey, int at, int cols, std::vector<int> rows,
                         StringGrid::PackedCells texts);
    std::size_t historyBytes() const override;

private:
    void apply() override;
    void revert() override;

    int m_at;
    int m_cols;
    std::vector<int> m_rows;
    std::shared_ptr<const StringGrid::PackedCells> m_texts;
    // The columns as the undo took them out, for the redo.
    StringGrid::Removed m_removed;
};

// Moves columns first..first+count-1 by delta places with their widths.
class MoveColumnsStep final : public TableStep
{
public:
    MoveColumnsStep(TableDocument &document, QStringView textKey, int first, int count, int delta);
    std::size_t historyBytes() const override { return 0; }

private:
    void apply() override;
    void revert() override;

    int m_first;
    int m_count;
    int m_delta;
};

namespace columnsteps {

// Fill down / Fill series: cells as fillDownCells or fillSeriesCells give them.
std::unique_ptr<QUndoCommand> fill(TableDocument &document, QStringView textKey, int col, int cols,
                                   std::vector<int> rows, StringGrid::PackedCells cells);
// Split column: split.cols new columns right of column, holding the parts.
std::unique_ptr<QUndoCommand> split(TableDocument &document, int column, SplitCells split);
// Join columns: one new column right of col..col+cols-1 holding the joined
// cells of rows.
std::unique_ptr<QUndoCommand> join(TableDocument &document, int col, int cols, std::vector<int> rows,
                                   StringGrid::PackedCells joined);
// Remove duplicate rows: the rows duplicateRows gives.
std::unique_ptr<QUndoCommand> removeRows(TableDocument &document, std::vector<int> rows);
// Sort on several columns: the order multiSortOrder gives.
std::unique_ptr<QUndoCommand> sort(TableDocument &document, std::vector<int> order);
// Move rows: the order rowMoveOrder gives.
std::unique_ptr<QUndoCommand> moveRows(TableDocument &document, int first, std::vector<int> order);
// Move columns left (delta < 0) or right; null when the block is at that end.
std::unique_ptr<QUndoCommand> moveColumns(TableDocument &document, int first, int count, int delta);
// The edits of one row in the row form: (column, text) pairs.
std::unique_ptr<QUndoCommand> editRow(TableDocument &document, int row, std::vector<std::pair<int, QByteArray>> cells);

} // namespace columnsteps
