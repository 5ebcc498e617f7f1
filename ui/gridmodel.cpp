#include "ui/gridmodel.h"

#include "base/textcodec.h"
#include "table/stringgrid.h"
#include "ui/cellpreview.h"
#include "ui/tabledocument.h"

#include <algorithm>

namespace {

// About 8 MB of header state in Qt's view: any table the editor is often
// given fits, so only the very tallest are shown through a moving window.
int g_windowRows = 1 << 20;

} // namespace

int GridModel::windowRows()
{
    return g_windowRows;
}

void GridModel::setWindowRows(int rows)
{
    g_windowRows = std::max(rows, 1);
}

GridModel::GridModel(TableDocument &document, QObject *parent)
    : QAbstractTableModel(parent), m_document(document), m_grid(document.grid()), m_cols(m_grid.ColCount())
{
    m_shown = m_document.rowFilter().viewRowCount(m_grid.RowCount());
    m_rows = std::min(m_shown, g_windowRows);
    connect(&m_grid, &StringGrid::extentAboutToChange, this, &GridModel::extentAboutToChange);
    connect(&m_grid, &StringGrid::contentReset, this, &GridModel::contentReset);
    connect(&m_grid, &StringGrid::cellChanged, this, &GridModel::cellChanged);
    connect(&m_grid, &StringGrid::fixedRowsChanged, this, &GridModel::fixedRowsChanged);
    connect(&m_document, &TableDocument::rowFilterChanged, this, &GridModel::rowFilterChanged);
}

int GridModel::documentRow(int modelRow) const
{
    return m_document.rowFilter().documentRow(modelRow + m_first);
}

int GridModel::modelRow(int documentRow) const
{
    const int shown = m_document.rowFilter().viewRow(documentRow);
    if (shown < m_first || shown >= m_first + m_rows)
        return -1;
    return shown - m_first;
}

void GridModel::setFirstRow(int first)
{
    first = std::clamp(first, 0, m_shown - m_rows);
    if (first == m_first)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const int delta = m_first - first;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from) {
        const int row = index.row() + delta;
        to.append(row >= 0 && row < m_rows ? createIndex(row, index.column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    m_first = first;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void GridModel::setShownRows(int shown)
{
    const int rows = std::min(shown, g_windowRows);
    const bool grew = shown != m_shown;
    if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_shown = shown;
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        beginRemoveRows({}, rows, m_rows - 1);
        m_shown = shown;
        m_rows = rows;
        endRemoveRows();
    }
    m_shown = shown;
    // Rows gone from the end may pull the window back.
    const int first = std::clamp(m_first, 0, m_shown - m_rows);
    if (first != m_first) {
        m_first = first;
        contentReset();
    }
    if (grew)
        emit shownRowsChanged();
}

void GridModel::rowFilterChanged()
{
    beginResetModel();
    m_shown = m_document.rowFilter().viewRowCount(m_grid.RowCount());
    m_rows = std::min(m_shown, g_windowRows);
    m_first = std::clamp(m_first, 0, m_shown - m_rows);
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

QVariant GridModel::shownData(int shownRow, int col, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const QByteArrayView cell = m_grid.cellView(col, m_document.rowFilter().documentRow(shownRow));
    // The editor gets the whole text unless the cell is too long for it; then
    // it gets the shown start and stays read-only (see CellDelegate).
    if (role == Qt::EditRole && !cellpreview::tooLongToEdit(cell))
        return textcodec::decodeCell(cell);
    return cellpreview::text(cell);
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    return shownData(index.row() + m_first, index.column(), role);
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
    setShownRows(newRowCount);
}

void GridModel::contentReset()
{
    // Many cells changed but the extent is announced on its own; a data change
    // over everything keeps the current cell and the selection, and costs the
    // views one repaint instead of a rebuild.
    if (m_rows > 0 && m_cols > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, m_cols - 1));
    emit topRowChanged();
}

void GridModel::cellChanged(int col, int row)
{
    if (row == 0)
        emit topRowChanged();
    row = modelRow(row);
    if (col < m_cols && row >= 0)
        emit dataChanged(index(row, col), index(row, col));
}

void GridModel::fixedRowsChanged()
{
    // Row 0 changes its flags (and its look) with the header-row flag.
    if (m_first == 0 && m_rows > 0 && m_cols > 0)
        emit dataChanged(index(0, 0), index(0, m_cols - 1));
    emit topRowChanged();
}

QString GridModel::columnLetters(int col)
{
    QString letters;
    for (qint64 n = qint64(col) + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + char16_t((n - 1) % 26)));
    return letters;
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignCenter);
    if (role != Qt::DisplayRole || section < 0)
        return {};
    if (orientation == Qt::Horizontal)
        return columnLetters(section);
    return QString::number(qint64(documentRow(section)) + 1);
}
