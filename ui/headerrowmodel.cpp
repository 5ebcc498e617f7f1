#include "ui/headerrowmodel.h"

HeaderRowModel::HeaderRowModel(QAbstractItemModel *source, QObject *parent)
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
    connect(source, &M::layoutChanged, this, [this] { emit layoutChanged(); });
    // The source never drops below one row, so the row count here stays 1;
    // what changes is row 0's text.
    connect(source, &M::rowsInserted, this, [this] { emit dataChanged(index(0, 0), index(0, columnCount() - 1)); });
    connect(source, &M::rowsRemoved, this, [this] { emit dataChanged(index(0, 0), index(0, columnCount() - 1)); });
    connect(source, &M::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                if (topLeft.row() == 0)
                    emit dataChanged(index(0, topLeft.column()), index(0, bottomRight.column()), roles);
            });
}

int HeaderRowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : std::min(m_source->rowCount(), 1);
}

int HeaderRowModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_source->columnCount();
}

QVariant HeaderRowModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    return m_source->index(index.row(), index.column()).data(role);
}

Qt::ItemFlags HeaderRowModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return m_source->index(index.row(), index.column()).flags();
}
