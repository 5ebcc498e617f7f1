/*
 * Presents the first shown row of a GridModel as a model of its own with at most one row. Column
 * insertions, removals and resets of the source are replayed here as matching begin and end calls,
 * so that an attached view's column state stays in step. Row changes in the source arrive only as
 * a dataChanged over row 0. Nothing is cached: each data call asks the source again.
 */
#include "ui/headerrowmodel.h"

#include "ui/gridmodel.h"

HeaderRowModel::HeaderRowModel(GridModel *source, QObject *parent)
    : QAbstractTableModel(parent), m_source(source)
{
    using M = QAbstractItemModel;
    connect(source, &M::columnsAboutToBeInserted, this,
            [this](const QModelIndex &, int first, int last) { beginInsertColumns({}, first, last); });
    connect(source, &M::columnsInserted, this, [this] { endInsertColumns(); });
    connect(source, &M::columnsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { beginRemoveColumns({}, first, last); });
    connect(source, &M::columnsRemoved, this, [this] { endRemoveColumns(); });
    connect(source, &M::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source, &M::modelReset, this, [this] { endResetModel(); });
    // The source never drops below one row, so the row count here stays 1;
    // what changes is row 0's text.
    connect(source, &M::rowsInserted, this, &HeaderRowModel::rowChanged);
    connect(source, &M::rowsRemoved, this, &HeaderRowModel::rowChanged);
    connect(source, &GridModel::topRowChanged, this, &HeaderRowModel::rowChanged);
}

void HeaderRowModel::rowChanged()
{
    // Without columns the last index would be (0, -1), which is invalid, so nothing is emitted.
    if (columnCount() > 0)
        emit dataChanged(index(0, 0), index(0, columnCount() - 1));
}

int HeaderRowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : std::min(m_source->shownRows(), 1);
}

int HeaderRowModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_source->columnCount();
}

QVariant HeaderRowModel::data(const QModelIndex &index, int role) const
{
    // An index of another model, or one out of range, gets an empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    // Row 0 is meant as a shown row, so the answer does not depend on where the source's window
    // stands.
    return m_source->shownData(0, index.column(), role);
}

Qt::ItemFlags HeaderRowModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Enabled but neither selectable nor editable, so the header row takes no part in selections
    // and opens no editor.
    return Qt::ItemIsEnabled;
}

QVariant HeaderRowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The source is asked only whether it gives anything for its section 0. The number itself is
    // fixed, since that section can stand for a later row once the window has moved.
    if (orientation == Qt::Vertical && section == 0)
        return m_source->headerData(0, orientation, role).isValid() ? QVariant(QStringLiteral("1")) : QVariant();
    return QAbstractTableModel::headerData(section, orientation, role);
}
