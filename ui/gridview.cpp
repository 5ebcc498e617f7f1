#include "ui/gridview.h"

#include "table/stringgrid.h"
#include "ui/celldelegate.h"
#include "ui/columnsizer.h"
#include "ui/gridmodel.h"
#include "ui/headerrowmodel.h"
#include "ui/plaintext.h"
#include "ui/tabledocument.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

constexpr int CellFontPixels = 11;
// The text starts this far below the row's top (see CellDelegate).
constexpr int TextTop = 2;

// The grid's 15 pixels when a line of text fits them, else the height the
// line needs. The line is laid out with Latin, Han and Hangul in it, so that
// the fallback fonts the system picks for them count, not only the cell
// font's own metrics.
int fittingRowHeight(const QFont &font)
{
    QTextLayout layout(QStringLiteral("Ag\u00c9\u6f22\u5b57\ud55c\uae00\u3042"), font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const int needed = TextTop + int(std::ceil(line.ascent() + line.descent()));
    return std::max(StringGrid::DefaultRowHeight, needed);
}

void fixRowHeight(QTableView *view)
{
    QHeaderView *rows = view->verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(0);
    rows->setDefaultSectionSize(StringGrid::DefaultRowHeight);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView *cols = view->horizontalHeader();
    cols->hide();
    // A hidden header never paints; without updates it also skips working
    // out where a resized column now stands, which made setting the widths
    // of a million columns take time growing with the square of their number.
    cols->setUpdatesEnabled(false);
    cols->setMinimumSectionSize(0);
    cols->setDefaultSectionSize(StringGrid::DefaultColWidth);
}

} // namespace

GridView::GridView(TableDocument &document, const GridColors &colors, QWidget *parent)
    : QTableView(parent), m_document(document), m_grid(document.grid())
{
    // The view must hear of an extent change before the model passes it on,
    // so these connections come before the model exists.
    connect(&m_grid, &StringGrid::extentAboutToChange, this, &GridView::extentAboutToChange);
    connect(&m_grid, &StringGrid::extentChanged, this, &GridView::extentChanged);
    connect(&m_grid, &StringGrid::colWidthChanged, this, &GridView::applyColumnWidth);
    connect(&m_grid, &StringGrid::currentCellChanged, this, &GridView::showCurrentCell);
    connect(&m_grid, &StringGrid::fixedRowsChanged, this, &GridView::fixedRowsChanged);
    connect(&m_document, &TableDocument::foundChanged, this, &GridView::repaintCells);

    m_model = new GridModel(m_document, this);
    m_delegate = new CellDelegate(m_document, colors, this);
    setModel(m_model);
    setItemDelegate(m_delegate);
    // A filter built anew resets the model, which forgets the current index.
    connect(m_model, &QAbstractItemModel::modelReset, this, &GridView::showCurrentCell);
    // A wide selection outlives window moves, not changes of the rows.
    const auto forgetWideSelection = [this] { m_wideSelection = QRect(); };
    connect(m_model, &QAbstractItemModel::modelReset, this, forgetWideSelection);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, forgetWideSelection);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, forgetWideSelection);
    connect(m_model, &GridModel::shownRowsChanged, this, [this, forgetWideSelection] {
        forgetWideSelection();
        updateGeometries();
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, forgetWideSelection] {
        if (!m_shifting)
            forgetWideSelection();
    });
    fixRowHeight(this);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // The headers are hidden, so the corner between the scroll bars is the
    // one that selects every cell.
    auto *corner = new QToolButton(this);
    corner->setObjectName(QStringLiteral("SelectAllCorner"));
    corner->setAutoRaise(true);
    corner->setFocusPolicy(Qt::NoFocus);
    connect(corner, &QToolButton::clicked, this, [this] {
        setFocus();
        selectAll();
    });
    setCornerWidget(corner);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked
                    | QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setMouseTracking(true);

    // The design's cell font is 11 pixels high, which is what fits a 15-pixel
    // row with the text 2 pixels down; the desktop's family is kept.
    QFont cellFont = font();
    cellFont.setPixelSize(CellFontPixels);
    setFont(cellFont);
    m_rowHeight = fittingRowHeight(cellFont);
    verticalHeader()->setDefaultSectionSize(m_rowHeight);

    connect(m_delegate, &CellDelegate::editCommitted, this,
            [this](bool up) { step(up ? MoveUp : MoveDown); });
    setupHeaderRowView(colors);
    new ColumnSizer(this, [this](int col, int width) { m_grid.setColWidths(col, width); });

    applyAllColumnWidths();
    showCurrentCell();
    fixedRowsChanged();

    QHeaderView *cols = horizontalHeader();
    cols->setSectionsClickable(true);
    cols->setHighlightSections(true);
    verticalHeader()->setSectionsClickable(true);
    verticalHeader()->setHighlightSections(true);
    // After Qt's own handling, which selects only the rows the window holds.
    connect(cols, &QHeaderView::sectionPressed, this, &GridView::columnsPicked);
    connect(cols, &QHeaderView::sectionEntered, this, &GridView::columnsPicked);
    connect(&m_grid, &StringGrid::extentChanged, this, &GridView::fitRowHeaderWidth);
    // A column sized by its header's edge is sized in the table.
    connect(cols, &QHeaderView::sectionResized, this, [this](int col, int, int width) {
        if (m_headersShown && width > 0 && col < m_grid.ColCount() && width != m_grid.ColWidths(col))
            m_grid.setColWidths(col, width);
    });
}

void GridView::setHeadersShown(bool shown)
{
    m_headersShown = shown;
    QHeaderView *cols = horizontalHeader();
    cols->setUpdatesEnabled(shown);
    cols->setVisible(shown);
    verticalHeader()->setVisible(shown);
    // The frozen first row shows its own number over the scrolling ones.
    m_headerRow->verticalHeader()->setVisible(shown);
    fitRowHeaderWidth();
    placeHeaderRow();
}

int GridView::rowHeaderWidth() const
{
    return m_headersShown ? verticalHeader()->width() : 0;
}

void GridView::fitRowHeaderWidth()
{
    if (!m_headersShown)
        return;
    // Wide enough for the largest number; measured once, not row by row.
    const QString widest = QString(QString::number(qint64(m_grid.RowCount())).size(), u'0');
    const int width = verticalHeader()->fontMetrics().horizontalAdvance(widest) + 12;
    verticalHeader()->setFixedWidth(width);
    m_headerRow->verticalHeader()->setFixedWidth(width);
}

void GridView::columnsPicked()
{
    if (m_model->windowed()) {
        const QRect part = selectedArea();
        if (part.isValid())
            m_wideSelection = QRect(part.left(), 0, part.width(), m_model->shownRows());
    }
    emit selectionAreaChanged();
}

void GridView::setupHeaderRowView(const GridColors &colors)
{
    m_colors = &colors;
    m_headerRow = makeHeaderRowView(new HeaderRowModel(m_model, this));
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_headerRow->horizontalScrollBar(),
            &QScrollBar::setValue);
}

QTableView *GridView::makeHeaderRowView(QAbstractItemModel *rowZero)
{
    auto *view = new QTableView(this);
    view->setModel(rowZero);
    // A delegate of its own: views must not share one that may edit.
    view->setItemDelegate(new CellDelegate(m_document, *m_colors, view));
    fixRowHeight(view);
    view->verticalHeader()->setDefaultSectionSize(m_rowHeight);
    view->setWordWrap(false);
    view->setFocusPolicy(Qt::NoFocus);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFrameShape(QFrame::NoFrame);
    view->setMouseTracking(true);
    // Clicks, wheel turns and hints over the header row are handled here;
    // the sizer, installed later, sees them first.
    view->viewport()->installEventFilter(this);
    m_headerRowViewports.push_back(view->viewport());
    new ColumnSizer(view, [this](int col, int width) { m_grid.setColWidths(col, width); });
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, view, [view](int value) {
        if (value != 0)
            view->verticalScrollBar()->setValue(0);
    });
    view->hide();
    return view;
}

QTableView *GridView::addHeaderRowView()
{
    return makeHeaderRowView(m_headerRow->model());
}

void GridView::followColumnHeader(QHeaderView *letters)
{
    connect(letters, &QHeaderView::sectionPressed, this, &GridView::columnsPicked);
    connect(letters, &QHeaderView::sectionEntered, this, &GridView::columnsPicked);
}

QPoint GridView::MouseToCell(QPoint pos) const
{
    if (headerRowShown() && pos.y() >= 0 && pos.y() < m_headerRow->height()) {
        const int col = columnAt(pos.x());
        return col < 0 ? QPoint(-1, -1) : QPoint(col, 0);
    }
    const QModelIndex index = indexAt(pos);
    return index.isValid() ? QPoint(index.column(), m_model->documentRow(index.row())) : QPoint(-1, -1);
}

void GridView::setHint(const QString &text)
{
    m_hint = text;
    viewport()->setToolTip(plainToolTip(text));
}

QString GridView::hint() const
{
    return m_hint;
}

bool GridView::isEditing() const
{
    return m_delegate->currentEditor() != nullptr;
}

void GridView::commitEdit()
{
    if (QWidget *editor = m_delegate->currentEditor())
        commitData(editor);
}

void GridView::finishEdit()
{
    if (QWidget *editor = m_delegate->currentEditor()) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void GridView::repaintCells()
{
    viewport()->update();
    m_headerRow->viewport()->update();
}

void GridView::applyColumnWidth(int col)
{
    const int width = m_grid.ColWidths(col);
    const bool leftOut = col < static_cast<int>(m_leftOut.size()) && m_leftOut[static_cast<std::size_t>(col)];
    const bool hidden = width <= 0 || leftOut;
    if (isColumnHidden(col) == hidden && (hidden || columnWidth(col) == width))
        return;
    holdColumnLetters();
    for (QTableView *view : {static_cast<QTableView *>(this), m_headerRow}) {
        view->setColumnHidden(col, hidden);
        if (width > 0)
            view->setColumnWidth(col, width);
    }
}

void GridView::holdColumnLetters()
{
    // A header with updates works out where every later column now stands
    // at each resize, so widths set one by one (a load of a million columns)
    // took time growing with the square of their number. A header paints
    // only from the event loop: it goes without updates until the loop runs
    // again, and the widths set meanwhile cost one placing.
    QHeaderView *cols = horizontalHeader();
    if (!cols->updatesEnabled())
        return;
    cols->setUpdatesEnabled(false);
    QMetaObject::invokeMethod(this, [this] {
        horizontalHeader()->setUpdatesEnabled(m_headersShown);
    }, Qt::QueuedConnection);
}

void GridView::setColumnsLeftOut(std::vector<bool> leftOut)
{
    if (leftOut == m_leftOut)
        return;
    m_leftOut = std::move(leftOut);
    applyAllColumnWidths();
}

void GridView::applyAllColumnWidths()
{
    for (int c = 0; c < m_grid.ColCount(); ++c)
        applyColumnWidth(c);
}

void GridView::showCurrentCell()
{
    if (m_following || !selectionModel())
        return;
    const int shown = m_document.rowFilter().viewRow(m_grid.Row());
    if (shown < 0)
        return;
    const QModelIndex inWindow = m_model->index(m_model->modelRow(m_grid.Row()), m_grid.Col());
    if (inWindow.isValid() && inWindow == currentIndex())
        return;
    keepRowsInWindow(shown, shown);
    const QModelIndex index = m_model->index(shown - m_model->firstRow(), m_grid.Col());
    if (!index.isValid())
        return;
    m_following = true;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_following = false;
    scrollTo(index);
}

void GridView::extentAboutToChange()
{
    // Rows removed under the current cell move Qt's current index; the
    // document moves its own without a click.
    m_following = true;
}

void GridView::extentChanged()
{
    m_following = false;
    applyAllColumnWidths();
    showCurrentCell();
    placeHeaderRow();
}

void GridView::fixedRowsChanged()
{
    m_headerRow->setVisible(m_grid.FixedRows() == 1);
    placeHeaderRow();
    if (headerRowShown() && currentIndex().row() > 0)
        scrollTo(currentIndex());
    viewport()->update();
}

bool GridView::headerRowShown() const
{
    return m_headerRow && m_grid.FixedRows() == 1 && !m_headerRow->isHidden();
}

void GridView::placeHeaderRow()
{
    if (!m_headerRow)
        return; // geometry updates come while the view is still being built
    const QRect area = viewport()->geometry();
    const int numbers = rowHeaderWidth();
    m_headerRow->setGeometry(area.x() - numbers, area.y(), area.width() + numbers,
                             std::min(rowHeight(0), area.height()));
    m_headerRow->horizontalScrollBar()->setValue(horizontalScrollBar()->value());
    emit overlaysPlaced();
}

void GridView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // The document learns of the move before Qt scrolls to the cell, which
    // may move the window under current's row number.
    if (!m_following && current.isValid()) {
        m_following = true;
        m_grid.setCol(current.column());
        m_grid.setRow(m_model->documentRow(current.row()));
        m_following = false;
    }
    QTableView::currentChanged(current, previous);
}

QModelIndex GridView::moveCursorInWindow(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const bool toEdge = modifiers & Qt::ControlModifier;
    if (!m_model->windowed() || ((cursorAction == MoveHome || cursorAction == MoveEnd) && !toEdge)
        || cursorAction == MoveLeft || cursorAction == MoveRight || cursorAction == MoveNext
        || cursorAction == MovePrevious)
        return QTableView::moveCursor(cursorAction, modifiers);
    // Rows beyond the window: the window moves first, then the move is Qt's
    // or, for steps that Qt would stop at the window's edge, made here.
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? m_model->firstRow() + current.row()
                                      : std::max(m_document.rowFilter().viewRow(m_grid.Row()), 0);
    const int col = current.isValid() ? current.column() : m_grid.Col();
    const int last = m_model->shownRows() - 1;
    int target = row;
    int targetCol = col;
    if (cursorAction == MoveHome || cursorAction == MoveEnd) {
        // Qt picks the column; the row is the table's first or last.
        targetCol = QTableView::moveCursor(cursorAction, modifiers).column();
        target = cursorAction == MoveHome ? 0 : last;
    }
    switch (cursorAction) {
    case MoveUp: target = row - 1; break;
    case MoveDown: target = row + 1; break;
    case MovePageUp: target = row - pageRows(); break;
    case MovePageDown: target = row + pageRows(); break;
    default: break;
    }
    target = std::clamp(target, 0, last);
    keepRowsInWindow(target, target);
    return m_model->index(target - m_model->firstRow(), targetCol < 0 ? col : targetCol);
}

QModelIndex GridView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex target = moveCursorInWindow(cursorAction, modifiers);
    if (m_grid.FixedRows() != 1 || !target.isValid() || target.row() + m_model->firstRow() != 0)
        return target;
    // The keyboard never enters the header row: stepping past the first
    // cell stays put, jumping up lands on the first row below the header.
    const QModelIndex current = currentIndex();
    if (cursorAction == MovePrevious || cursorAction == MoveNext || current.row() == 0)
        return current;
    return m_model->index(1, target.column());
}

int GridView::pageRows() const
{
    // Qt's own count of the rows that fit, as it set the bar's page.
    return std::max(1, verticalScrollBar()->pageStep());
}

template <typename Step>
void GridView::withModelScrollValue(Step step)
{
    if (!m_model->windowed() || m_modelScrollValue) {
        step();
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    const int first = m_model->firstRow();
    m_modelScrollValue = true;
    {
        const QSignalBlocker quiet(bar);
        bar->setValue(std::clamp(bar->value() - first, 0, std::max(m_model->rowCount() - 1, 0)));
    }
    step();
    const int modelTop = bar->value();
    {
        const QSignalBlocker quiet(bar);
        bar->setRange(0, std::max(0, m_model->shownRows() - pageRows()));
        bar->setValue(m_model->firstRow() + modelTop);
    }
    m_modelScrollValue = false;
}

void GridView::keepRowsInWindow(int from, int to)
{
    const int first = m_model->firstRow();
    const int rows = m_model->rowCount();
    if (!m_model->windowed() || (from >= first && to < first + rows))
        return;
    // The wanted rows go to the window's middle, so that scrolling on either
    // way moves the window again only after many rows.
    const QRect selected = selectedArea();
    finishEdit();
    m_shifting = true;
    m_model->setFirstRow(from - (rows - (to - from + 1)) / 2);
    const int moved = m_model->firstRow();
    if (selected.isValid()) {
        const int top = std::max(selected.top(), moved);
        const int bottom = std::min(selected.bottom(), moved + rows - 1);
        QItemSelection part;
        if (top <= bottom)
            part.select(m_model->index(top - moved, selected.left()), m_model->index(bottom - moved, selected.right()));
        selectionModel()->select(part, QItemSelectionModel::ClearAndSelect);
    }
    // Qt's current index moved with its row; it is lost only when the window
    // left it, and comes back with the row.
    const QModelIndex current = m_model->index(m_model->modelRow(m_grid.Row()), m_grid.Col());
    if (current.isValid() && !currentIndex().isValid()) {
        const bool following = m_following;
        m_following = true;
        selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        m_following = following;
    }
    m_shifting = false;
    m_wideSelection = selected;
    viewport()->update();
}

QRect GridView::selectedArea() const
{
    const QRect all(0, 0, m_model->columnCount(), m_model->shownRows());
    if (m_wideSelection.isValid())
        return m_wideSelection & all;
    QRect area;
    if (!selectionModel())
        return area;
    for (const QItemSelectionRange &part : selectionModel()->selection()) {
        if (part.isValid())
            area |= QRect(QPoint(part.left(), part.top()), QPoint(part.right(), part.bottom()));
    }
    return area.isValid() ? area.translated(0, m_model->firstRow()) & all : QRect();
}

void GridView::selectArea(const QRect &area)
{
    const QRect local = area.translated(0, -m_model->firstRow())
                        & QRect(0, 0, m_model->columnCount(), m_model->rowCount());
    if (!local.isValid() || !selectionModel())
        return;
    m_wideSelection = QRect();
    selectionModel()->select(QItemSelection(m_model->index(local.top(), local.left()),
                                            m_model->index(local.bottom(), local.right())),
                             QItemSelectionModel::ClearAndSelect);
    emit selectionAreaChanged();
}

void GridView::selectAll()
{
    QTableView::selectAll();
    if (m_model->windowed())
        m_wideSelection = QRect(0, 0, m_model->columnCount(), m_model->shownRows());
    emit selectionAreaChanged();
}

void GridView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != m_model) {
        QTableView::scrollTo(index, hint);
        return;
    }
    const int row = m_model->firstRow() + index.row();
    const int col = index.column();
    // Room for a page either way, so that Qt's own scrolling stays inside
    // the window; not while the window moves, which keeps the current cell.
    const int room = std::min(pageRows(), (m_model->rowCount() - 1) / 2);
    if (!m_shifting)
        keepRowsInWindow(std::max(row - room, 0), std::min(row + room, m_model->shownRows() - 1));
    const QModelIndex moved = m_model->index(row - m_model->firstRow(), col);
    const int across = horizontalScrollBar()->value();
    withModelScrollValue([&] {
        QTableView::scrollTo(moved, hint);
        // Rows scroll away under the header row; keep the wanted one below it.
        if (headerRowShown() && moved.row() > 0 && verticalScrollBar()->value() >= moved.row())
            verticalScrollBar()->setValue(moved.row() - 1);
    });
    if (m_frozenCount > 0)
        keepClearOfFrozen(col, across);
}

void GridView::setFrozenColumns(int count)
{
    m_frozenCount = std::max(count, 0);
}

void GridView::keepClearOfFrozen(int col, int across)
{
    QScrollBar *bar = horizontalScrollBar();
    // A frozen cell is in view wherever the grid stands.
    if (col < m_frozenCount) {
        bar->setValue(across);
        return;
    }
    int frozenWidth = 0;
    for (int c = 0; c < m_frozenCount && c < m_model->columnCount(); ++c)
        frozenWidth += columnWidth(c);
    if (columnViewportPosition(col) >= frozenWidth)
        return;
    // The columns scrolled out of view are those under the frozen ones.
    if (horizontalScrollMode() == ScrollPerPixel) {
        bar->setValue(columnViewportPosition(col) + bar->value() - frozenWidth);
        return;
    }
    int first = col;
    int under = 0;
    for (int c = col - 1; c >= 0; --c) {
        under += columnWidth(c);
        if (under > frozenWidth)
            break;
        first = c;
    }
    bar->setValue(first);
}

void GridView::scrollContentsBy(int dx, int dy)
{
    if (dy == 0 || !m_model->windowed() || m_modelScrollValue) {
        QTableView::scrollContentsBy(dx, dy);
        return;
    }
    // The user moved the bar, which stands for a shown row.
    const int top = verticalScrollBar()->value();
    const int first = m_model->firstRow();
    keepRowsInWindow(top, std::min(top + pageRows(), m_model->shownRows()) - 1);
    const bool moved = first != m_model->firstRow();
    withModelScrollValue([&] { QTableView::scrollContentsBy(dx, dy); });
    if (moved)
        viewport()->update();
}

void GridView::updateGeometries()
{
    withModelScrollValue([this] { QTableView::updateGeometries(); });
    placeHeaderRow();
}

void GridView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    placeHeaderRow();
}

bool GridView::showHint(QWidget *viewportWidget, QEvent *event)
{
    auto *help = static_cast<QHelpEvent *>(event);
    const QString text = hint();
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), plainToolTip(text), viewportWidget);
    }
    return true;
}

bool GridView::viewportEvent(QEvent *event)
{
    // The hint is the grid's own (set by the window as the mouse moves), not
    // a per-item tool tip.
    if (event->type() == QEvent::ToolTip)
        return showHint(viewport(), event);
    return QTableView::viewportEvent(event);
}

void GridView::mouseMoveEvent(QMouseEvent *event)
{
    QTableView::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    emit mouseMoved(pos.x(), pos.y());
}

void GridView::mouseReleaseEvent(QMouseEvent *event)
{
    QTableView::mouseReleaseEvent(event);
    // A click or the end of a mouse selection is the grid's click, also
    // when the current cell did not move.
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

bool GridView::eventFilter(QObject *watched, QEvent *event)
{
    const auto rowZero = std::find(m_headerRowViewports.begin(), m_headerRowViewports.end(), watched);
    if (rowZero == m_headerRowViewports.end())
        return QTableView::eventFilter(watched, event);
    auto *rowZeroViewport = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return true; // the header row cannot be selected by clicking
    case QEvent::MouseMove: {
        // Only the scrolling header row stands over the cells the point
        // names; one laid over frozen columns does not.
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        if (watched == m_headerRow->viewport())
            emit mouseMoved(pos.x(), pos.y());
        return true;
    }
    case QEvent::Wheel:
        QCoreApplication::sendEvent(viewport(), event);
        return true;
    case QEvent::ToolTip:
        return showHint(rowZeroViewport, event);
    default:
        return false;
    }
}

bool GridView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (!QTableView::edit(index, trigger, event))
        return false;
    // F2 and a double click go on with the text; only a typed key replaces it.
    if (trigger == EditKeyPressed || trigger == DoubleClicked) {
        if (auto *line = qobject_cast<QLineEdit *>(m_delegate->currentEditor())) {
            line->deselect();
            line->end(false);
        }
    }
    return true;
}

void GridView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab stores the text and moves on, without editing the next cell.
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem) {
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        step(hint == QAbstractItemDelegate::EditNextItem ? MoveNext : MovePrevious);
        return;
    }
    QTableView::closeEditor(editor, hint);
}

void GridView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers others = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && others == Qt::NoModifier
        && state() != EditingState) {
        step(event->modifiers() & Qt::ShiftModifier ? MoveUp : MoveDown);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void GridView::step(CursorAction cursorAction)
{
    const QModelIndex next = moveCursor(cursorAction, Qt::NoModifier);
    if (next.isValid() && next != currentIndex())
        selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
}
