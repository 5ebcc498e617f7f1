#pragma once

#include <QPoint>
#include <QTableView>

#include <vector>

class CellDelegate;
class GridModel;
class StringGrid;
class TableDocument;
struct GridColors;

// The grid StringGrid1: a table view over the document without row or column
// headers. Rows are 15 pixels high, column widths follow ColWidths (a width of
// 0 or less hides the column), the current cell is the document's Col/Row,
// and while FixedRows is 1 row 0 stays at the top as a header that scrolls
// sideways with the cells but cannot be clicked into.
class GridView final : public QTableView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GridView)

public:
    // document and colors must outlive the view.
    GridView(TableDocument &document, const GridColors &colors, QWidget *parent = nullptr);

    GridModel *gridModel() const { return m_model; }
    CellDelegate *cellDelegate() const { return m_delegate; }

    // The cell (column, document row) at a point of the viewport, or (-1, -1)
    // outside every cell. The header row answers for the top row while it is shown.
    QPoint MouseToCell(QPoint pos) const;

    // The text shown when the mouse rests over the cells (the grid's Hint).
    void setHint(const QString &text);
    QString hint() const;

    bool isEditing() const;
    using QTableView::edit;
    // Stores what the in-place editor holds; the editor stays open.
    void commitEdit();
    // Stores what the editor holds and closes it, so that a command that
    // changes the table is not overwritten by a late commit.
    void finishEdit();

    // The selected cells as columns x..right and shown rows y..bottom, the
    // rows the grid's window holds or not; a null rectangle when nothing is
    // selected.
    QRect selectedArea() const;
    // Selects area (as selectedArea gives it), within the table.
    void selectArea(const QRect &area);
    void selectAll() override;

    // The frozen view that shows the header row (tests and screenshots).
    QTableView *headerRowView() const { return m_headerRow; }
    // Another view of the header row, a child of this view that its owner
    // places (over frozen columns); it cannot be clicked into, and a wheel
    // turn over it scrolls the grid.
    QTableView *addHeaderRowView();
    // Column letters of another view over this view's model and selection:
    // a click on one selects the whole column, as a click on this view's own.
    void followColumnHeader(QHeaderView *letters);
    // Columns the view leaves out whatever their width (hidden columns);
    // flags by column, missing ones shown.
    void setColumnsLeftOut(std::vector<bool> leftOut);

    // The first count columns are frozen: shown by a view laid over this
    // one's left edge, so the current cell is kept clear of them.
    void setFrozenColumns(int count);

    // Row numbers on the left and column letters on top; a click on one
    // selects its row or column (the whole table's, however tall).
    void setHeadersShown(bool shown);
    bool headersShown() const { return m_headersShown; }
    // The row numbers' width, 0 while they are hidden.
    int rowHeaderWidth() const;

    // Paints every visible cell again (the colours changed).
    void repaintCells();

signals:
    // The mouse moved over the cells, in viewport coordinates.
    void mouseMoved(int X, int Y);
    // The selected area may have changed without a change that the
    // selection model reports (a column of a table taller than the window).
    void selectionAreaChanged();
    // A click or the end of a mouse selection, also when the current cell
    // did not move (the grid's click notification covers the moves).
    void clicked();
    // The header row was laid over the cells again: the view's size, its
    // headers, its columns or the header row changed. Views laid over the
    // grid follow it.
    void overlaysPlaced();

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applyColumnWidth(int col);
    void applyAllColumnWidths();
    void holdColumnLetters();
    void showCurrentCell();
    void extentAboutToChange();
    void extentChanged();
    void fixedRowsChanged();
    void placeHeaderRow();
    bool headerRowShown() const;
    void setupHeaderRowView(const GridColors &colors);
    QTableView *makeHeaderRowView(QAbstractItemModel *rowZero);
    bool showHint(QWidget *viewportWidget, QEvent *event);
    int pageRows() const;
    // Moves the model's window of rows, when needed, so that it holds the
    // shown rows from..to; the selection and the current cell stay where
    // they were in the table.
    void keepRowsInWindow(int from, int to);
    // Runs a step of Qt's own scrolling code, which takes the vertical scroll
    // bar for a model row, with the bar standing for one while it runs.
    template <typename Step>
    void withModelScrollValue(Step step);
    QModelIndex moveCursorInWindow(CursorAction cursorAction, Qt::KeyboardModifiers modifiers);
    // Moves the current cell one step, as the arrow keys and Tab do.
    void step(CursorAction cursorAction);

    TableDocument &m_document;
    StringGrid &m_grid;
    GridModel *m_model = nullptr;
    CellDelegate *m_delegate = nullptr;
    const GridColors *m_colors = nullptr;
    QTableView *m_headerRow = nullptr;
    std::vector<QObject *> m_headerRowViewports;
    std::vector<bool> m_leftOut;
    // The hint as set; the viewport's tooltip holds its escaped form.
    QString m_hint;
    int m_rowHeight = 0;
    // Set while the view follows the document, so that the moves it makes are
    // not taken for the user's.
    bool m_following = false;
    // While the window moves, the selection Qt reports is the part that the
    // window holds, not the user's choice.
    bool m_shifting = false;
    // Set while the vertical scroll bar stands for a model row.
    bool m_modelScrollValue = false;
    // The selection as the user made it, kept once the window has moved (or
    // everything was selected) because the window may hold only part of it.
    QRect m_wideSelection;
    bool m_headersShown = false;
    void fitRowHeaderWidth();
    void columnsPicked();
    // After a scroll to col that started at horizontal value across.
    void keepClearOfFrozen(int col, int across);
    int m_frozenCount = 0;
};
