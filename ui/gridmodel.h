#pragma once

#include <QAbstractTableModel>

class StringGrid;
class TableDocument;

// The document as Qt's views see it, one model column per grid column.
//
// The rows are the shown rows (all of them unless the document's row filter
// hides some), but never more than a window of them: Qt's views keep state
// for every model row (a header section each), which for a table of a
// hundred million rows would cost more than the table. A taller table is
// shown through a window of windowRows() rows starting at shown row
// firstRow(); the view moves the window as it scrolls. Only the cells a view
// asks for are decoded, so a view costs what its visible cells cost.
//
// Rows are counted three ways: document rows (the grid's), shown rows (the
// filter's, 0..shownRows()-1) and model rows (shown row - firstRow()).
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
    // Column letters (A .. Z, AA ..) on top; on the left the number of the
    // document row a model row shows, counted from 1.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    static QString columnLetters(int col);

    // What a cell of shown row shownRow holds, whether the window holds it or not.
    QVariant shownData(int shownRow, int col, int role) const;

    // The document row a model row shows.
    int documentRow(int modelRow) const;
    // The model row that shows document row documentRow, or -1 when it is
    // hidden or outside the window.
    int modelRow(int documentRow) const;

    // All rows shown, inside the window or not.
    int shownRows() const { return m_shown; }
    // The shown row that model row 0 shows.
    int firstRow() const { return m_first; }
    bool windowed() const { return m_shown > m_rows; }
    // Moves the window so that it starts at shown row first (kept inside the
    // table). Persistent indexes move with their rows; those that leave the
    // window become invalid.
    void setFirstRow(int first);

    // The most rows a view is given at once (tests lower it).
    static int windowRows();
    static void setWindowRows(int rows);

signals:
    // The cells of document row 0 may have changed (the header row shows them).
    void topRowChanged();
    // shownRows() changed while the model's own row count may not have.
    void shownRowsChanged();

private:
    void extentAboutToChange(int newColCount, int newRowCount);
    void contentReset();
    void cellChanged(int col, int row);
    void fixedRowsChanged();
    void rowFilterChanged();
    void setShownRows(int shown);

    TableDocument &m_document;
    const StringGrid &m_grid;
    // The extent the views were last told about; the grid's own counts change
    // only after extentAboutToChange, which is when the views learn of it.
    int m_rows = 0;
    int m_cols = 0;
    int m_shown = 0;
    int m_first = 0;
};
