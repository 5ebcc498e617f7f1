#pragma once

#include <QAbstractTableModel>

// Row 0 of a model and nothing else, for the view that keeps the header row
// in place. A view keeps state for every row its model has; this one needs
// only the first, however tall the table.
class HeaderRowModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HeaderRowModel)

public:
    // source must outlive this model.
    explicit HeaderRowModel(QAbstractItemModel *source, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QAbstractItemModel *m_source;
};
