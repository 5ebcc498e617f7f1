#include "ui/gridmodel.h"

#include "base/textcodec.h"
#include "table/stringgrid.h"
#include "ui/cellpreview.h"
#include "ui/tabledocument.h"

GridModel::GridModel(TableDocument &document, QObject *parent)
    : QAbstractTableModel(parent), m_document(document), m_grid(document.grid()), m_rows(m_grid.RowCount()),
      m_cols(m_grid.ColCount())
{
    connect(&m_grid, &StringGrid::extentAboutToChange, this, &GridModel::extentAboutToChange);
    connect(&m_grid, &StringGrid::contentReset, this, &GridModel::contentReset);
    connect(&m_grid, &StringGrid::cellChanged, this, &GridModel::cellChanged);
    connect(&m_grid, &StringGrid::fixedRowsChanged, this, &GridModel::fixedRowsChanged);
    connect(&m_document, &TableDocument::rowFilterChanged, this, &GridModel::rowFilterChanged);
}

int GridModel::documentRow(int viewRow) const
{
    return m_document.rowFilter().documentRow(viewRow);
}

int GridModel::viewRow(int documentRow) const
{
    return m_document.rowFilter().viewRow(documentRow);
}

void GridModel::rowFilterChanged()
{
    beginResetModel();
    m_rows = m_document.rowFilter().viewRowCount(m_grid.RowCount());
    endResetModel();
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_cols;
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const QByteArrayView cell = m_grid.cellView(index.column(), documentRow(index.row()));
    // The editor gets the whole text unless the cell is too long for it; then
    // it gets the shown start and stays read-only (see CellDelegate).
    if (role == Qt::EditRole && !cellpreview::tooLongToEdit(cell))
        return textcodec::decodeCell(cell);
    return cellpreview::text(cell);
}

bool GridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    const QString text = value.toString();
    const int row = documentRow(index.row());
    if (text == textcodec::decodeCell(m_grid.cellView(index.column(), row)))
        return true;
    m_document.setCell(index.column(), row, textcodec::encodeTyped(text));
    return true;
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The header row is shown and found, but neither selected nor edited.
    if (documentRow(index.row()) < m_grid.FixedRows())
        return Qt::ItemIsEnabled;
    // The first lines of a file still being read are shown, not edited.
    if (m_document.inPreview())
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void GridModel::extentAboutToChange(int newColCount, int newRowCount)
{
    // Text is independent of the extent, so columns and rows can be announced
    // one after the other, each with counts the views can trust.
    if (newColCount > m_cols) {
        beginInsertColumns({}, m_cols, newColCount - 1);
        m_cols = newColCount;
        endInsertColumns();
    } else if (newColCount < m_cols) {
        beginRemoveColumns({}, newColCount, m_cols - 1);
        m_cols = newColCount;
        endRemoveColumns();
    }
    // A filtered view learns its rows when the filter is built again.
    if (m_document.rowFilter().isActive())
        return;
    if (newRowCount > m_rows) {
        beginInsertRows({}, m_rows, newRowCount - 1);
        m_rows = newRowCount;
        endInsertRows();
    } else if (newRowCount < m_rows) {
        beginRemoveRows({}, newRowCount, m_rows - 1);
        m_rows = newRowCount;
        endRemoveRows();
    }
}

void GridModel::contentReset()
{
    // Many cells changed but the extent is announced on its own; a data change
    // over everything keeps the current cell and the selection, and costs the
    // views one repaint instead of a rebuild.
    if (m_rows > 0 && m_cols > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, m_cols - 1));
}

void GridModel::cellChanged(int col, int row)
{
    row = m_document.rowFilter().viewRow(row);
    if (col < m_cols && row >= 0 && row < m_rows)
        emit dataChanged(index(row, col), index(row, col));
}

void GridModel::fixedRowsChanged()
{
    // Row 0 changes its flags (and its look) with the header-row flag.
    if (m_rows > 0 && m_cols > 0)
        emit dataChanged(index(0, 0), index(0, m_cols - 1));
}
