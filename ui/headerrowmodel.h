#pragma once

#include <QAbstractTableModel>

class GridModel;

// The table's first row and nothing else, for the view that keeps the header
// row in place. A view keeps state for every row its model has; this one
// needs only the first, however tall the table and wherever the grid's
// window of rows stands.
class HeaderRowModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HeaderRowModel)

public:
    // source must outlive this model.
    explicit HeaderRowModel(GridModel *source, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // The grid's row number of the first row, "1", beside it.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void rowChanged();

    GridModel *m_source;
};
