/*
 * Builds the undoable steps behind the column and row tools and carries out two of them itself.
 * The functions in columnsteps check their input, return null for what they reject, and otherwise
 * note a journal record on the document before they return the step. The record is built first
 * because the step then takes the vectors over by move. The column steps emit their signal on the
 * document before they change the grid, in both directions.
 */
#include "ui/columnsteps.h"

#include "base/journalfile.h"
#include "table/columnmove.h"
#include "ui/rangesteps.h"
#include "ui/tabledocument.h"

#include <QUndoCommand>

#include <algorithm>

NewFilledColumnsStep::NewFilledColumnsStep(TableDocument &document, QStringView textKey, int at, int cols,
                                           std::vector<int> rows, StringGrid::PackedCells texts)
    : TableStep(document, textKey), m_at(at), m_cols(cols), m_rows(std::move(rows)),
      m_texts(std::make_shared<const StringGrid::PackedCells>(std::move(texts)))
{
}

std::size_t NewFilledColumnsStep::historyBytes() const
{
    // Counts capacities, as memory that is reserved but unused is held too. With 4-byte int and
    // 8-byte qsizetype, capacities of 100 rows, 200 ends and 1000 bytes, and 100 rows in use, give
    // 400 + 1600 + 1000 + 400 = 3400.
    return m_rows.capacity() * sizeof(int) + m_texts->ends.capacity() * sizeof(qsizetype)
           + std::size_t(m_texts->bytes.capacity()) + m_rows.size() * sizeof(std::uint32_t);
}

void NewFilledColumnsStep::apply()
{
    StringGrid &grid = m_document.grid();
    emit m_document.colsInserting(m_at, m_cols);
    // On the first run nothing has been removed yet, so fresh columns go in. After an undo,
    // m_removed holds the old ones and they are put back instead. The cells are filled after
    // either path.
    if (m_removed.cols.empty())
        grid.insertCols(m_at, m_cols);
    else
        grid.restoreCols(m_at, m_removed);
    grid.fillNewCols(m_at, m_cols, m_rows, m_texts);
}

void NewFilledColumnsStep::revert()
{
    StringGrid &grid = m_document.grid();
    emit m_document.colsRemoving(m_at, m_cols);
    // Kept for the next apply, which tells a redo from a first run by it.
    m_removed = grid.removeCols(m_at, m_cols);
    grid.forgetFilledCols(m_removed);
}

MoveColumnsStep::MoveColumnsStep(TableDocument &document, QStringView textKey, int first, int count, int delta)
    : TableStep(document, textKey), m_first(first), m_count(count), m_delta(delta)
{
}

void MoveColumnsStep::apply()
{
    StringGrid &grid = m_document.grid();
    emit m_document.colsMoving(m_first, m_count, m_delta);
    ::moveColumns(grid, m_first, m_count, m_delta);
    // The current column goes with the block.
    if (grid.Col() >= m_first && grid.Col() < m_first + m_count)
        grid.setCol(grid.Col() + m_delta);
}

void MoveColumnsStep::revert()
{
    // The block now starts at m_first + m_delta, so the way back starts there. Columns 2 to 4
    // moved by 2 stand at 4 to 6, and the undo moves three columns from 4 by -2.
    emit m_document.colsMoving(m_first + m_delta, m_count, -m_delta);
    ::moveColumns(m_document.grid(), m_first + m_delta, m_count, -m_delta);
}

namespace {

using journalfile::number;

QByteArray numberList(const std::vector<int> &values)
{
    // {3, 1, 2} becomes "3,1,2", in the given order. An empty list gives an empty text.
    QByteArray out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ',';
        out += QByteArray::number(values[i]);
    }
    return out;
}

// A step's new cells as text, for a journal: the rows as runs, then every cell.
JournalRecord cellsRecord(QByteArray kind, int col, int cols, const std::vector<int> &rows,
                          const StringGrid::PackedCells &cells)
{
    // The fixed fields come first: kind, column, column count and row runs. All fields after the
    // fourth are cell texts.
    JournalRecord record{std::move(kind), number(col), number(cols), journalfile::runs(rows)};
    std::vector<QByteArray> texts = cells.unpacked();
    record.insert(record.end(), std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
    return record;
}

// Several steps that do and undo as one, named by textKey.
class JointStep final : public TableStep
{
public:
    JointStep(TableDocument &document, QStringView textKey) : TableStep(document, textKey) {}
    // Takes ownership. The order of the calls is the order in which the steps run.
    void add(std::unique_ptr<TableStep> step) { m_steps.push_back(std::move(step)); }
    std::size_t historyBytes() const override
    {
        std::size_t bytes = 0;
        for (const auto &step : m_steps)
            bytes += step->historyBytes();
        return bytes;
    }

private:
    void apply() override
    {
        for (const auto &step : m_steps)
            step->redo();
    }
    void revert() override
    {
        // Backwards, because a later step may rest on an earlier one: the cells written into new
        // columns must be put back before those columns are removed.
        for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it)
            (*it)->undo();
    }

    std::vector<std::unique_ptr<TableStep>> m_steps;
};

// New columns at `at` holding a packed block of rows.
std::unique_ptr<QUndoCommand> newColumns(TableDocument &document, QStringView textKey, int at, int cols,
                                         std::vector<int> rows, StringGrid::PackedCells cells)
{
    // The columns have to exist before the block is written into them, so the insert is added
    // first.
    auto joint = std::make_unique<JointStep>(document, textKey);
    joint->add(std::make_unique<InsertColsStep>(document, textKey, at, cols));
    joint->add(std::make_unique<SetPackedBlockStep>(document, textKey, at, cols, std::move(rows), std::move(cells)));
    return joint;
}

} // namespace

namespace columnsteps {

std::unique_ptr<QUndoCommand> fill(TableDocument &document, QStringView textKey, int col, int cols,
                                   std::vector<int> rows, StringGrid::PackedCells cells)
{
    // One cell is needed for each row and column: 3 rows and 2 columns take exactly 6. The sign of
    // cols is tested before the cast, which would turn a negative count into a huge one.
    if (rows.empty() || cols <= 0 || cells.size() != rows.size() * static_cast<std::size_t>(cols))
        return nullptr;
    // The cells follow from the rows: the step's parameters are enough.
    document.noteNextStep({"fill", textKey.toUtf8(), number(col), number(cols), journalfile::runs(rows)});
    return std::make_unique<SetPackedBlockStep>(document, textKey, col, cols, std::move(rows), std::move(cells));
}

std::unique_ptr<QUndoCommand> split(TableDocument &document, int column, SplitCells split)
{
    if (split.cols <= 0 || split.rows.empty()
        || split.cells.size() != split.rows.size() * static_cast<std::size_t>(split.cols))
        return nullptr;
    // The record names the source column, while the step gets the place of the insertion.
    // Splitting column 4 into 3 parts notes 4 and creates columns 5, 6 and 7.
    document.noteNextStep(cellsRecord("splitcells", column, split.cols, split.rows, split.cells));
    return std::make_unique<NewFilledColumnsStep>(document, u"stepsplit", column + 1, split.cols, std::move(split.rows),
                                                  std::move(split.cells));
}

std::unique_ptr<QUndoCommand> join(TableDocument &document, int col, int cols, std::vector<int> rows,
                                   StringGrid::PackedCells joined)
{
    if (cols < 1 || rows.empty() || joined.size() != rows.size())
        return nullptr;
    document.noteNextStep(cellsRecord("joincells", col, cols, rows, joined));
    // Joining three columns from 2 puts the new one at 2 + 3 = 5, just behind the block. The
    // source columns stay as they are.
    return newColumns(document, u"stepjoin", col + cols, 1, std::move(rows), std::move(joined));
}

std::unique_ptr<QUndoCommand> removeRows(TableDocument &document, std::vector<int> rows)
{
    if (rows.empty())
        return nullptr;
    document.noteNextStep({"remrows", "stepdedupe", numberList(rows)});
    return std::make_unique<RemoveRowsStep>(document, u"stepdedupe", std::move(rows));
}

std::unique_ptr<QUndoCommand> sort(TableDocument &document, std::vector<int> order)
{
    // An ascending order such as {0, 1, 2} would leave the rows where they are, so no empty step
    // lands in the history.
    if (order.size() < 2 || std::is_sorted(order.begin(), order.end()))
        return nullptr;
    document.noteNextStep({"perm", numberList(order), "stepsort"});
    return std::make_unique<PermuteRowsStep>(document, u"stepsort", document.grid().FixedRows(), std::move(order));
}

std::unique_ptr<QUndoCommand> moveRows(TableDocument &document, int first, std::vector<int> order)
{
    if (order.size() < 2)
        return nullptr;
    document.noteNextStep({"moverows", number(first), numberList(order)});
    return std::make_unique<PermuteRowsStep>(document, u"stepmoverows", first, std::move(order));
}

std::unique_ptr<QUndoCommand> moveColumns(TableDocument &document, int first, int count, int delta)
{
    const int cols = document.grid().ColCount();
    // The whole block must stay inside the table. With 10 columns, a block of 3 from 6 can go
    // right by 1 (6 + 3 + 1 = 10), but 2 gives 11 and is refused.
    if (count <= 0 || delta == 0 || first < 0 || first + delta < 0 || first + count + delta > cols)
        return nullptr;
    document.noteNextStep({"movecols", number(first), number(count), number(delta)});
    return std::make_unique<MoveColumnsStep>(document, u"stepmovecols", first, count, delta);
}

std::unique_ptr<QUndoCommand> editRow(TableDocument &document, int row, std::vector<std::pair<int, QByteArray>> cells)
{
    std::vector<SetCellsStep::Cell> changed;
    for (auto &[col, text] : cells) {
        // Cells whose text is unchanged are dropped, so saving an untouched row gives no step. The
        // text can be moved out because cells was passed by value.
        if (document.grid().cellView(col, row) != text)
            changed.push_back({col, row, std::move(text)});
    }
    if (changed.empty())
        return nullptr;
    // After the two leading fields, each cell adds three more: column, row, text.
    JournalRecord record{"cells", "stepedit"};
    for (const SetCellsStep::Cell &cell : changed) {
        record.push_back(number(cell.col));
        record.push_back(number(cell.row));
        record.push_back(cell.text);
    }
    document.noteNextStep(std::move(record));
    return std::make_unique<SetCellsStep>(document, u"stepedit", std::move(changed));
}

} // namespace columnsteps
