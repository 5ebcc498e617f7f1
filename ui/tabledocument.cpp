#include "ui/tabledocument.h"

#include "table/csvfile.h"
#include "ui/undocommands.h"

#include <algorithm>

TableDocument::TableDocument(QObject *parent) : QObject(parent)
{
}

TableDocument::~TableDocument()
{
    // The stack empties itself on the way out; its listeners may be gone.
    m_undo.blockSignals(true);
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
    if (col < 0 || row < 0)
        return;
    push(std::make_unique<SetCellsStep>(*this, stepKey, std::vector<SetCellsStep::Cell>{{col, row, text}}));
}

void TableDocument::setColCount(int n, QStringView stepKey)
{
    if (std::max(n, 1) != m_grid.ColCount())
        push(std::make_unique<ExtentStep>(*this, stepKey, n, m_grid.RowCount()));
}

void TableDocument::setRowCount(int n, QStringView stepKey)
{
    if (std::max(n, 1) != m_grid.RowCount())
        push(std::make_unique<ExtentStep>(*this, stepKey, m_grid.ColCount(), n));
}

void TableDocument::deleteRow(int row, QStringView stepKey)
{
    if (row >= 0 && row < m_grid.RowCount())
        push(std::make_unique<DeleteRowStep>(*this, stepKey, row));
}

void TableDocument::reorderRows(std::vector<int> order, QStringView stepKey)
{
    if (order.size() >= 2)
        push(std::make_unique<PermuteRowsStep>(*this, stepKey, m_grid.FixedRows(), std::move(order)));
}

void TableDocument::push(std::unique_ptr<QUndoCommand> command)
{
    // The grid holds a few lines of a file still being read.
    if (inPreview())
        return;
    m_undo.push(command.release());
}

void TableDocument::beginPreview(LoadedFile head)
{
    if (!head.table)
        return;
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
    m_grid.setFixedRows(m_kept->FixedRows());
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
    if (!csvtogrid(m_grid, std::move(loaded.table)))
        resetTable(m_grid);
    m_undo.clear();
    setCurrentFile(path);
}

void TableDocument::reset()
{
    m_kept.reset();
    m_encoding = TextEncoding();
    m_lineEnd = LineEnd::CrLf;
    resetTable(m_grid);
    m_undo.clear();
    setCurrentFile(QString());
}
