#pragma once

#include <QAbstractTableModel>

class StringGrid;
class TableDocument;

// The document as Qt's views see it: one model row per visible grid row (all
// of them unless the document's row filter hides some), one model column per
// grid column. Only the cells a view asks for are decoded, so a view of a
// million-row table costs what its visible cells cost, filtered or not.
class GridModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GridModel)

public:
    // The document must outlive the model.
    explicit GridModel(TableDocument &document, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Stores typed text as UTF-8; text equal to what the cell shows leaves its
    // bytes alone, so opening and closing an editor never transcodes a cell.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The document row a model row shows (the document's row filter).
    int documentRow(int viewRow) const;
    // The model row that shows document row documentRow, or -1 when it is hidden.
    int viewRow(int documentRow) const;

private:
    void extentAboutToChange(int newColCount, int newRowCount);
    void contentReset();
    void cellChanged(int col, int row);
    void fixedRowsChanged();
    void rowFilterChanged();

    TableDocument &m_document;
    const StringGrid &m_grid;
    // The extent the views were last told about; the grid's own counts change
    // only after extentAboutToChange, which is when the views learn of it.
    int m_rows = 0;
    int m_cols = 0;
};
