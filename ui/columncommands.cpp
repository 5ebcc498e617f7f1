// The column tools of the main window: filter by value, sort on several
// columns, Find All, duplicates, fills, split and join, hidden and frozen
// columns, moves of columns and rows, and the row form.

#include "ui/Unit1.h"

#include "base/journalfile.h"
#include "base/textcodec.h"
#include "language/languagetexts.h"
#include "table/columnmove.h"
#include "table/duplicates.h"
#include "table/fillseries.h"
#include "table/findall.h"
#include "table/multisort.h"
#include "table/shownrows.h"
#include "table/splitjoin.h"
#include "table/valuecounts.h"
#include "ui/backgroundwork.h"
#include "ui/celldelegate.h"
#include "ui/columnsteps.h"
#include "ui/findallpanel.h"
#include "ui/findreplacedialog.h"
#include "ui/gridview.h"
#include "ui/prompter.h"
#include "ui/rowformdialog.h"
#include "ui/sortkeysdialog.h"
#include "ui/valuefilterdialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QUndoCommand>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Split column's question: where to cut, and whether that is a pattern.
class SplitQuestion final : public QDialog
{
public:
    SplitQuestion(const LanguageTexts &texts, QWidget *parent) : QDialog(parent)
    {
        setWindowTitle(texts.text(u"splittitle"));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(texts.text(u"splitat"), this));
        at = new QLineEdit(this);
        at->setText(QStringLiteral(","));
        layout->addWidget(at);
        regex = new QCheckBox(texts.text(u"regex"), this);
        layout->addWidget(regex);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
    }

    // Read by the caller once the dialog was accepted. Both fields are children of the dialog, so
    // they live no longer than it does.
    QLineEdit *at = nullptr;
    QCheckBox *regex = nullptr;
};

} // namespace

// A valid selected area wins over the cursor; without one the range is the cursor's column alone.
// An area over columns 2 to 4 gives first 2 and count 3.
TForm1::ColumnRange TForm1::selectedColumns() const
{
    const QRect area = StringGrid1->selectedArea();
    const int col = m_document->grid().Col();
    return area.isValid() ? ColumnRange{area.left(), area.width()} : ColumnRange{col, 1};
}

// Counts in view rows and turns each into its document row only at the end, so rows that a filter
// hides between two selected ones are left out. With one fixed row, an area over view rows 0 to 3
// gives the document rows of 1, 2 and 3. The list is empty when just the header is selected, as
// top then lies below bottom.
std::vector<int> TForm1::selectedDataRows() const
{
    const StringGrid &grid = m_document->grid();
    const RowFilter &filter = m_document->rowFilter();
    const QRect area = StringGrid1->selectedArea();
    const int current = std::max(filter.viewRow(grid.Row()), 0);
    int top = area.isValid() ? area.top() : current;
    const int bottom = area.isValid() ? area.bottom() : current;
    // The header row is never filled or moved.
    top = std::max(top, grid.FixedRows());
    const int shown = filter.viewRowCount(grid.RowCount());
    std::vector<int> rows;
    for (int r = top; r <= bottom && r < shown; ++r)
        rows.push_back(filter.documentRow(r));
    return rows;
}

void TForm1::FilterValues1Click()
{
    // An open edit is ended before the grid is read, an order the other commands here keep too.
    StringGrid1->finishEdit();
    const StringGrid &grid = m_document->grid();
    const int column = grid.Col();
    const ColumnFilters &filters = m_document->columnFilters();
    // The list counts the rows the other filters leave.
    const std::vector<int> others = columnFilterRows(grid, filters.without(column), grid.FixedRows());
    // Drops the leading fixed rows: with one of them, {0, 3, 5} becomes {3, 5}. The minimum keeps
    // the start from passing the end when the list is shorter than the fixed rows.
    const std::vector<int> dataRows(others.begin() + std::min<std::ptrdiff_t>(grid.FixedRows(), std::ssize(others)),
                                    others.end());
    ValueCounts counts;
    const QString caption = text(u"filtervalues");
    runWithProgress(this, caption, caption,
                    [&] { counts = valueCounts(grid, column, ShownRows(dataRows)); });
    ValueFilterDialog dialog(state.language.Texts, std::move(counts), column, filters.valuesOf(column), this);
    if (m_prompter->runDialog(dialog) != QDialog::Accepted)
        return;
    // Works on a copy, so the document keeps its present filters until showRows takes the new
    // ones. When everything is selected the column's entry is removed instead of being stored as a
    // list of all its values.
    ColumnFilters next = filters;
    if (dialog.selectsAll())
        next = next.without(column);
    else
        next.setValues(dialog.selection());
    // The rows are worked out from the new filters before either is handed over: showRows takes
    // the two together, and they must describe the same choice.
    std::vector<int> rows;
    runWithProgress(this, caption, caption, [&] { rows = columnFilterRows(grid, next, grid.FixedRows()); });
    m_document->showRows(std::move(next), std::move(rows));
}

void TForm1::SortKeys1Click()
{
    StringGrid1->finishEdit();
    const StringGrid &grid = m_document->grid();
    QStringList names;
    for (int c = 0; c < grid.ColCount(); ++c) {
        // A header names the column only when there is exactly one fixed row and its cell is not
        // empty; otherwise the column goes by its letters.
        const QString header = grid.FixedRows() == 1 ? QString::fromUtf8(grid.Cells(c, 0)) : QString();
        names << (header.isEmpty() ? columnLetters(c) : header);
    }
    SortKeysDialog dialog(state.language.Texts, names, this);
    dialog.setKeys({SortKey{grid.Col(), SortKind::Text, false}});
    if (m_prompter->runDialog(dialog) != QDialog::Accepted)
        return;
    const std::vector<SortKey> keys = dialog.keys();
    if (keys.empty())
        return;
    const RowFilter &filter = m_document->rowFilter();
    std::vector<int> order;
    const QString caption = text(u"sortkeystitle");
    runWithProgress(this, caption, caption, [&] {
        order = multiSortOrder(grid, keys, ShownRows(grid, &filter), m_actions.collator(),
                               NumberFormat::of(QLocale::system()));
    });
    std::unique_ptr<QUndoCommand> step = columnsteps::sort(*m_document, std::move(order));
    // Without a filter the keys give the order again; with one, the order itself is kept.
    if (step && !filter.isActive()) {
        JournalRecord record{"multisort", "stepsort"};
        // Each key adds three fields after the two leading ones: column, kind as a number, and 1
        // for descending or 0 for ascending. Two keys therefore make a record of eight fields.
        for (const SortKey &key : keys) {
            record.push_back(QByteArray::number(key.column));
            record.push_back(QByteArray::number(static_cast<int>(key.kind)));
            record.push_back(key.descending ? "1" : "0");
        }
        // Noted right before the push it belongs to, since the record is for the next step.
        // Anything pushed in between would take the record meant for this sort.
        m_document->noteNextStep(std::move(record));
    }
    m_document->push(std::move(step));
}

void TForm1::FindAll1Click()
{
    StringGrid1->finishEdit();
    // The text in the Find dialog wins over the last search, and the user is asked only when both
    // are empty. A search typed here starts with all three options off.
    LastSearch search = m_lastSearch;
    if (m_findDialog && !m_findDialog->findText().isEmpty())
        search = searchFromDialog();
    if (search.text.isEmpty()) {
        const auto typed = m_prompter->inputText(text(u"findall"), QString(), QString());
        if (!typed || typed->isEmpty())
            return;
        search = LastSearch{*typed, SearchOptions{false, false, false}, 0};
    }
    const CellMatcher matcher(search.text, search.options, m_actions.collator());
    if (!matcher.isValid()) {
        m_prompter->warning(text(u"findall"), language::fillIn(text(u"patternerror"), matcher.status().error()));
        return;
    }
    // Stored only after the matcher proved valid, so a faulty pattern leaves the last search and
    // the present list alone. The second copy is what refreshFindAll searches for again.
    m_lastSearch = search;
    m_findAllSearch = search;
    // The dock, the panel and their connections are made once, at the first valid search.
    // findAllTableChanged is connected only here, which is why it can use the panel and the dock
    // without testing them for null.
    if (!m_findAllDock) {
        m_findAllDock = new QDockWidget(text(u"findall"), this);
        m_findAllDock->setObjectName(QStringLiteral("FindAllDock"));
        m_findAllPanel = new FindAllPanel(state.language.Texts, m_findAllDock);
        m_findAllDock->setWidget(m_findAllPanel);
        addDockWidget(Qt::BottomDockWidgetArea, m_findAllDock);
        connect(m_findAllPanel, &FindAllPanel::goToCell, this, [this](int col, int row) {
            StringGrid &g = m_document->grid();
            // The list may be older than the table, so the cell it names can lie beyond the
            // present columns or rows.
            if (col >= g.ColCount() || row >= g.RowCount())
                return;
            // The column has to be shown before the cursor moves there. Otherwise the
            // currentCellChanged handler set up in buildColumnTools would find it hidden and send
            // the cursor on to another column.
            if (m_columnView.isHidden(col)) {
                m_columnView.setHidden(col, 1, false, g.ColCount());
                applyColumnView();
            }
            // The moves clear the mark through the click notification; it is set after them.
            g.setCol(col);
            g.setRow(row);
            m_document->setFound(true);
            StringGrid1->setFocus();
        });
        connect(m_findAllPanel, &FindAllPanel::refreshWanted, this, &TForm1::refreshFindAll);
        // Whatever changes the cells, their places or the rows shown.
        const StringGrid &grid = m_document->grid();
        connect(&grid, &StringGrid::cellChanged, this, &TForm1::findAllTableChanged);
        connect(&grid, &StringGrid::contentReset, this, &TForm1::findAllTableChanged);
        connect(&grid, &StringGrid::extentChanged, this, &TForm1::findAllTableChanged);
        connect(m_document, &TableDocument::rowFilterChanged, this, &TForm1::findAllTableChanged);
    }
    listFindAll(matcher);
    m_findAllDock->show();
}

void TForm1::listFindAll(const CellMatcher &matcher)
{
    const StringGrid &grid = m_document->grid();
    const RowFilter &filter = m_document->rowFilter();
    FindAllResult found;
    // Searches all columns, hidden ones included, which is why a hit can lie in a column that
    // goToCell must first show.
    runWithProgress(this, text(u"findall"), m_findAllSearch.text, [&] {
        found = findAllCells(grid, ShownRows::everyRow(grid, &filter), 0, grid.ColCount(), matcher);
    });
    m_findAllPanel->setResults(grid, std::move(found), matcher);
}

void TForm1::refreshFindAll()
{
    // Also reached through a queued call, so the state is tested again here: by the time it runs
    // the results may be gone or a load may have begun.
    if (!m_findAllPanel || !m_findAllPanel->hasResults() || loadUnderWay())
        return;
    StringGrid1->finishEdit();
    const CellMatcher matcher(m_findAllSearch.text, m_findAllSearch.options, m_actions.collator());
    if (matcher.isValid())
        listFindAll(matcher);
}

void TForm1::findAllTableChanged()
{
    // A list already marked is left alone, so a burst of changes, such as a fill that touches many
    // cells, queues one refresh and not one for each cell.
    if (!m_findAllPanel->hasResults() || m_findAllPanel->isOutOfDate())
        return;
    // The lines name cells by place, which the change may have moved: none
    // is followed until the list is made again. A small table's list is
    // made again at once (a search of it takes milliseconds); a big one's
    // waits for Refresh rather than holding up every edit.
    m_findAllPanel->setOutOfDate();
    const StringGrid &grid = m_document->grid();
    constexpr std::int64_t LiveCells = 1'000'000;
    // The product is taken in 64 bits, as 100,000 rows of 50,000 columns would overflow an int. A
    // table of 20,000 rows and 50 columns is just within the limit; one row more is over it. The
    // call is queued so that the search starts after the signal has returned, not in the middle of
    // the change that sent it. A hidden dock's list just stays marked.
    if (std::int64_t(grid.RowCount()) * grid.ColCount() <= LiveCells && !m_findAllDock->isHidden())
        QMetaObject::invokeMethod(this, &TForm1::refreshFindAll, Qt::QueuedConnection);
}

void TForm1::RemoveDuplicates1Click()
{
    StringGrid1->finishEdit();
    const StringGrid &grid = m_document->grid();
    const RowFilter &filter = m_document->rowFilter();
    std::vector<int> columns;
    // Without a selected area the list stays empty. Calling selectedColumns() regardless would
    // give the cursor's column and make that one column decide what counts as a duplicate.
    if (StringGrid1->selectedArea().isValid()) {
        const ColumnRange range = selectedColumns();
        for (int c = range.first; c < range.first + range.count; ++c)
            columns.push_back(c);
    }
    std::vector<int> rows;
    const QString caption = text(u"removedupes");
    // Written down now because the columns are moved into the search below.
    const QByteArray compared = journalfile::runs(columns);
    runWithProgress(this, caption, caption,
                    [&] { rows = duplicateRows(grid, ShownRows(grid, &filter), std::move(columns)); });
    // Counted before the rows are moved into the step. The message at the end uses it, and it
    // appears for a count of 0 too.
    const auto count = static_cast<qsizetype>(rows.size());
    std::unique_ptr<QUndoCommand> step = columnsteps::removeRows(*m_document, std::move(rows));
    if (step && !filter.isActive())
        m_document->noteNextStep({"dedupe", compared});
    m_document->push(std::move(step));
    m_prompter->information(caption, language::fillIn(text(u"dupesremoved"), QString::number(count)));
}

// Shared by both fill commands; series picks the way the cells are computed, the caption and the
// name of the step. Unlike sorting, splitting or joining, a fill notes no record for its step.
void TForm1::fillSelection(bool series)
{
    StringGrid1->finishEdit();
    const StringGrid &grid = m_document->grid();
    const ColumnRange cols = selectedColumns();
    std::vector<int> rows = selectedDataRows();
    // A selection of the header alone gives no row and a single cell gives one; both end here,
    // before anything is computed or pushed.
    if (rows.size() < 2)
        return;
    StringGrid::PackedCells cells;
    const QString caption = text(series ? u"fillseries" : u"filldown");
    runWithProgress(this, caption, caption, [&] {
        cells = series ? fillSeriesCells(grid, cols.first, cols.count, rows)
                       : fillDownCells(grid, cols.first, cols.count, rows);
    });
    m_document->push(columnsteps::fill(*m_document, series ? u"stepfillseries" : u"stepfilldown", cols.first,
                                       cols.count, std::move(rows), std::move(cells)));
}

void TForm1::FillDown1Click()
{
    fillSelection(false);
}

void TForm1::FillSeries1Click()
{
    fillSelection(true);
}

void TForm1::SplitColumn1Click()
{
    StringGrid1->finishEdit();
    SplitQuestion question(state.language.Texts, this);
    if (m_prompter->runDialog(question) != QDialog::Accepted || question.at->text().isEmpty())
        return;
    SplitRule rule;
    rule.text = question.at->text();
    rule.regex = question.regex->isChecked();
    const StringGrid &grid = m_document->grid();
    const RowFilter &filter = m_document->rowFilter();
    const int column = grid.Col();
    SplitCells split;
    const QString caption = text(u"splittitle");
    runWithProgress(this, caption, caption,
                    [&] { split = splitColumn(grid, column, ShownRows(grid, &filter), rule); });
    // A failed split reports through its result. It is tested before a step is made, so the table
    // and the undo history stay as they were.
    if (!split.error.isEmpty()) {
        m_prompter->warning(caption, split.error);
        return;
    }
    std::unique_ptr<QUndoCommand> step = columnsteps::split(*m_document, column, std::move(split));
    // Holds the column, the text to cut at and 1 for a pattern or 0 for plain text: column 2 cut
    // at a plain comma gives split, 2, a comma and 0. The rows are not named, so it is noted only
    // when no filter limits them.
    if (step && !filter.isActive())
        m_document->noteNextStep({"split", QByteArray::number(column), rule.text.toUtf8(), rule.regex ? "1" : "0"});
    m_document->push(std::move(step));
}

void TForm1::JoinColumns1Click()
{
    StringGrid1->finishEdit();
    const ColumnRange cols = selectedColumns();
    if (cols.count < 2)
        return;
    const auto glue = m_prompter->inputText(text(u"jointitle"), text(u"joinglue"), QStringLiteral(" "));
    // Only a cancelled question ends the command. An empty glue goes through and joins the cells
    // with nothing between them.
    if (!glue)
        return;
    const StringGrid &grid = m_document->grid();
    const RowFilter &filter = m_document->rowFilter();
    std::vector<int> rows = ShownRows::everyRow(grid, &filter).toVector();
    StringGrid::PackedCells joined;
    const QString caption = text(u"jointitle");
    runWithProgress(this, caption, caption,
                    [&] { joined = joinColumns(grid, cols.first, cols.count, rows, textcodec::encodeTyped(*glue)); });
    // The joined cells were computed for exactly these rows in this order, so both lists go into
    // the step together and neither may be changed in between.
    std::unique_ptr<QUndoCommand> step
        = columnsteps::join(*m_document, cols.first, cols.count, std::move(rows), std::move(joined));
    if (step && !filter.isActive())
        m_document->noteNextStep({"join", QByteArray::number(cols.first), QByteArray::number(cols.count),
                                  textcodec::encodeTyped(*glue)});
    m_document->push(std::move(step));
}

void TForm1::HideColumns1Click()
{
    StringGrid1->finishEdit();
    const ColumnRange cols = selectedColumns();
    StringGrid &grid = m_document->grid();
    if (!m_columnView.setHidden(cols.first, cols.count, true, grid.ColCount()))
        return;
    applyColumnView();
    // The cursor leaves the hidden columns.
    int col = m_columnView.shownFrom(cols.first + cols.count, 1, grid.ColCount());
    if (col < 0)
        col = m_columnView.shownFrom(cols.first, -1, grid.ColCount());
    if (col >= 0)
        grid.setCol(col);
}

void TForm1::ShowColumns1Click()
{
    StringGrid1->finishEdit();
    m_columnView.showAll();
    applyColumnView();
}

void TForm1::FreezeColumns1Click()
{
    StringGrid1->finishEdit();
    // Freezes everything up to and including the cursor's column: with the cursor in column 2,
    // three columns are frozen.
    m_columnView.setFrozenCount(m_document->grid().Col() + 1);
    applyColumnView();
}

void TForm1::UnfreezeColumns1Click()
{
    StringGrid1->finishEdit();
    m_columnView.setFrozenCount(0);
    applyColumnView();
}

void TForm1::moveColumnsBy(int delta)
{
    StringGrid1->finishEdit();
    const ColumnRange cols = selectedColumns();
    // Taken before the push, as moving the columns may change the selection. Afterwards the same
    // block is selected again at its new place: columns 2 to 4 moved by 1 become 3 to 5.
    const QRect area = StringGrid1->selectedArea();
    std::unique_ptr<QUndoCommand> step = columnsteps::moveColumns(*m_document, cols.first, cols.count, delta);
    if (!step)
        return;
    m_document->push(std::move(step));
    if (area.isValid())
        StringGrid1->selectArea(area.translated(delta, 0));
}

void TForm1::MoveColsLeft1Click()
{
    moveColumnsBy(-1);
}

void TForm1::MoveColsRight1Click()
{
    moveColumnsBy(1);
}

void TForm1::moveRowsBy(int delta)
{
    StringGrid1->finishEdit();
    StringGrid &grid = m_document->grid();
    const RowFilter &filter = m_document->rowFilter();
    const QRect area = StringGrid1->selectedArea();
    const int current = std::max(filter.viewRow(grid.Row()), 0);
    const int top = area.isValid() ? area.top() : current;
    const int bottom = area.isValid() ? area.bottom() : current;
    const int fixed = grid.FixedRows();
    // A selection that reaches into the header moves nothing at all, whereas selectedDataRows()
    // trims the header off and goes on.
    if (top < fixed)
        return;
    RowMove move;
    const ShownRows shown(grid, &filter);
    // The places given to rowMoveOrder count from the first row below the fixed ones, hence the
    // subtraction: view row 3 with one fixed row is place 2. When it reports false nothing is
    // pushed and the cursor stays.
    if (!rowMoveOrder(shown, top - fixed, bottom - fixed, delta, &move))
        return;
    const int currentView = current;
    m_document->push(columnsteps::moveRows(*m_document, move.first, std::move(move.order)));
    // The cursor and the selection go with the rows.
    const RowFilter &after = m_document->rowFilter();
    // The place is a view row, so it is turned into a document row with the filter as it stands
    // after the push. A cursor at view row 4 moved down by 1 goes to the document row now shown at
    // view row 5.
    grid.setRow(after.documentRow(currentView + delta));
    if (area.isValid())
        StringGrid1->selectArea(area.translated(0, delta));
}

void TForm1::MoveRowsUp1Click()
{
    moveRowsBy(-1);
}

void TForm1::MoveRowsDown1Click()
{
    moveRowsBy(1);
}

void TForm1::RowForm1Click()
{
    StringGrid1->finishEdit();
    const StringGrid &grid = m_document->grid();
    const RowFilter &filter = m_document->rowFilter();
    std::vector<int> rows = ShownRows(grid, &filter).toVector();
    if (rows.empty())
        return;
    const auto at = std::find(rows.begin(), rows.end(), grid.Row());
    // A current row that is not in the list, such as the header, opens the form at the first
    // listed row.
    const int index = at == rows.end() ? 0 : static_cast<int>(at - rows.begin());
    RowFormDialog dialog(state.language.Texts, grid, std::move(rows), index, this);
    // Each edited row is pushed at once as its own step while the form is still open. How the
    // dialog was closed therefore makes no difference, and its result is not read.
    connect(&dialog, &RowFormDialog::rowEdited, this, [this](int row, std::vector<std::pair<int, QByteArray>> cells) {
        m_document->push(columnsteps::editRow(*m_document, row, std::move(cells)));
    });
    m_prompter->runDialog(dialog);
}

void TForm1::buildColumnTools()
{
    // The frozen columns: a second view over the same model and selection,
    // laid over the left of the grid with its own column letters, that
    // scrolls down with the grid but never sideways; over its top a view of
    // the header row's frozen cells.
    m_frozenView = new QTableView(StringGrid1);
    m_frozenView->setObjectName(QStringLiteral("FrozenView"));
    m_frozenView->setModel(StringGrid1->model());
    // Has to follow setModel, which gives the view a new selection model of its own. Sharing the
    // grid's makes a selection in either view appear in both.
    m_frozenView->setSelectionModel(StringGrid1->selectionModel());
    m_frozenView->setSelectionMode(StringGrid1->selectionMode());
    // A delegate of its own: a view's editors belong to its delegate.
    m_frozenView->setItemDelegate(new CellDelegate(*m_document, state.colors, m_frozenView));
    m_frozenView->setFocusPolicy(Qt::NoFocus);
    m_frozenView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView *letters = m_frozenView->horizontalHeader();
    letters->setMinimumSectionSize(0);
    letters->setSectionsClickable(true);
    letters->setHighlightSections(true);
    StringGrid1->followColumnHeader(letters);
    connect(letters, &QHeaderView::sectionResized, this, [this](int col, int, int width) {
        StringGrid &sized = m_document->grid();
        // Hiding a section reports a width of 0, which must not be stored as the column's width.
        // Skipping an equal width ends the round trip when the grid's own change of width comes
        // back through this header.
        if (width > 0 && col < sized.ColCount() && width != sized.ColWidths(col))
            sized.setColWidths(col, width);
    });
    // Rows and letters as high as the grid's: its font, and no taller
    // minimum than the grid's rows.
    m_frozenView->setFont(StringGrid1->font());
    m_frozenView->verticalHeader()->hide();
    m_frozenView->verticalHeader()->setMinimumSectionSize(0);
    m_frozenView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_frozenView->verticalHeader()->setDefaultSectionSize(StringGrid1->verticalHeader()->defaultSectionSize());
    // With scrolling by item the bar's value is a row number, which alignFrozenRows relies on when
    // it sets the bar to the grid's top row.
    m_frozenView->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_frozenView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozenView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozenView->setFrameShape(QFrame::NoFrame);
    m_frozenView->setShowGrid(StringGrid1->showGrid());
    // A wheel turn scrolls the grid, which the frozen rows follow.
    m_frozenView->viewport()->installEventFilter(this);
    m_frozenView->hide();
    m_frozenHeaderRow = StringGrid1->addHeaderRowView();
    m_frozenHeaderRow->setObjectName(QStringLiteral("FrozenHeaderRow"));
    connect(StringGrid1, &GridView::overlaysPlaced, this, &TForm1::placeFrozenView);
    connect(StringGrid1->verticalScrollBar(), &QScrollBar::valueChanged, this, &TForm1::alignFrozenRows);
    // The grid's window of rows moved under an unchanged scroll bar.
    connect(StringGrid1->model(), &QAbstractItemModel::layoutChanged, this, &TForm1::alignFrozenRows);
    // The index can be given straight to the grid because both views share one model. The overlay
    // takes no focus and starts no edit itself, so keys go to the grid.
    connect(m_frozenView, &QTableView::clicked, this, [this](const QModelIndex &index) {
        StringGrid1->setCurrentIndex(index);
        StringGrid1->setFocus();
    });

    const StringGrid &grid = m_document->grid();
    // Hidden and frozen columns are kept by number, so inserts, removals and moves have to be
    // carried over. Without that the marks would stay at the old numbers and fall on other
    // columns.
    connect(m_document, &TableDocument::colsInserting, this, [this](int at, int count) {
        m_columnView.insertCols(at, count);
    });
    connect(m_document, &TableDocument::colsRemoving, this, [this](int first, int count) {
        m_columnView.removeCols(first, count);
    });
    connect(m_document, &TableDocument::colsMoving, this, [this](int first, int count, int delta) {
        m_columnView.reorderCols(columnMoveOrder(m_document->grid().ColCount(), first, count, delta));
    });
    connect(m_document, &TableDocument::tableReplacedByNew, this, [this] { m_columnView = ColumnView(); });
    // After the view took in the change (it connected first).
    connect(&grid, &StringGrid::extentChanged, this, &TForm1::applyColumnView);
    connect(&grid, &StringGrid::contentReset, this, &TForm1::applyColumnView);
    connect(&grid, &StringGrid::currentCellChanged, this, [this](int col, int) {
        // The cursor steps over hidden columns in the direction it moved.
        const int cols = m_document->grid().ColCount();
        if (m_columnView.isHidden(col)) {
            // With the cursor last in column 2 and columns 3 and 4 hidden, a step to 3 searches
            // upwards and lands in 5. If that side has no shown column the other one is tried; if
            // neither has, the cursor stays where it is.
            int shown = m_columnView.shownFrom(col, col < m_lastCol ? -1 : 1, cols);
            if (shown < 0)
                shown = m_columnView.shownFrom(col, col < m_lastCol ? 1 : -1, cols);
            if (shown >= 0 && shown != col) {
                m_document->grid().setCol(shown);
                // setCol has already run this handler again for the shown column and stored it in
                // m_lastCol. Going on would overwrite that with the hidden one.
                return;
            }
        }
        m_lastCol = col;
    });
}

// Brings the grid, the count of hidden columns and the frozen overlay in line with m_columnView.
// It has to follow each change to that object, which the commands here do by calling it and table
// changes through the extent and reset signals.
void TForm1::applyColumnView()
{
    const int cols = m_document->grid().ColCount();
    std::vector<bool> leftOut(static_cast<std::size_t>(cols), false);
    for (int c : m_columnView.hiddenColumns(cols))
        leftOut[static_cast<std::size_t>(c)] = true;
    StringGrid1->setColumnsLeftOut(std::move(leftOut));
    const int hidden = m_columnView.hiddenCount(cols);
    m_hiddenPanel->setText(hidden > 0 ? language::fillIn(text(u"hiddencols"), QString::number(hidden)) : QString());
    m_hiddenPanel->setVisible(hidden > 0);
    placeFrozenView();
}

void TForm1::placeFrozenView()
{
    // Nothing can be placed until buildColumnTools has made the view.
    if (!m_frozenView)
        return;
    const int frozen = m_columnView.frozenCount(m_document->grid().ColCount());
    StringGrid1->setFrozenColumns(frozen);
    if (frozen <= 0) {
        m_frozenView->hide();
        m_frozenHeaderRow->hide();
        return;
    }
    const int width = showFrozenColumns(m_frozenView, frozen);
    showFrozenColumns(m_frozenHeaderRow, frozen);
    // The viewport's geometry is in the grid's coordinates, and the frozen view is the grid's
    // child, so the numbers can be used as they are.
    const QRect area = StringGrid1->viewport()->geometry();
    // Kept within the viewport: frozen columns of 899 pixels would take 900, but in a viewport 600
    // wide the overlay gets 600.
    const int shownWidth = std::min(width + 1, area.width());
    // The frozen letters stand over the grid's; the frozen rows beside the
    // grid's, so that both show the same row at the top.
    QHeaderView *letters = m_frozenView->horizontalHeader();
    const int lettersHeight = StringGrid1->headersShown() ? StringGrid1->horizontalHeader()->height() : 0;
    letters->setVisible(lettersHeight > 0);
    letters->setFixedHeight(lettersHeight);
    // Starts above the viewport by the height of the letters and is taller by as much. With the
    // viewport at 24 and letters 24 high, the overlay begins at 0 and its first row at 24, level
    // with the grid's.
    m_frozenView->setGeometry(area.left(), area.top() - lettersHeight, shownWidth, area.height() + lettersHeight);
    m_frozenView->show();
    m_frozenView->raise();
    // Comes after show(), because alignFrozenRows passes over a hidden view.
    alignFrozenRows();
    const QTableView *header = StringGrid1->headerRowView();
    if (header->isHidden()) {
        m_frozenHeaderRow->hide();
        return;
    }
    m_frozenHeaderRow->setGeometry(area.left(), area.top(), shownWidth, header->height());
    m_frozenHeaderRow->show();
    // Raised after the frozen view, which covers the same strip at the top and would otherwise lie
    // over the header cells.
    m_frozenHeaderRow->raise();
}

// Gives the view the grid's widths for the frozen columns, hides the others and returns the total
// width shown. A column hidden in the grid is hidden here as well and adds nothing: of three
// frozen columns 80, 50 and 60 wide with the middle one hidden, the result is 140.
int TForm1::showFrozenColumns(QTableView *view, int frozen)
{
    // Each column hidden or sized in a header with updates would work out
    // where every later column stands; a wide table has many to hide.
    QHeaderView *sections = view->horizontalHeader();
    const bool updating = sections->updatesEnabled();
    sections->setUpdatesEnabled(false);
    int width = 0;
    const int cols = view->model()->columnCount();
    for (int c = 0; c < cols; ++c) {
        const bool shown = c < frozen && !StringGrid1->isColumnHidden(c);
        // Equal values mean the column's state is the opposite of what is wanted; only then is it
        // switched, which spares the header needless work.
        if (view->isColumnHidden(c) == shown)
            view->setColumnHidden(c, !shown);
        if (!shown)
            continue;
        const int w = StringGrid1->columnWidth(c);
        if (view->columnWidth(c) != w)
            view->setColumnWidth(c, w);
        width += w;
    }
    // Restores the earlier state instead of switching updates on, in case the caller had them off.
    sections->setUpdatesEnabled(updating);
    return width;
}

void TForm1::alignFrozenRows()
{
    // The grid's scroll bar stands for every shown row, the model holds a
    // window of them: the two views meet on the model row at the top.
    const int topRow = StringGrid1->rowAt(0);
    // rowAt gives -1 when no row lies at the top, as in an empty table; the overlay then keeps its
    // position.
    if (m_frozenView && !m_frozenView->isHidden() && topRow >= 0)
        m_frozenView->verticalScrollBar()->setValue(topRow);
}

// Hands out the object itself. Changing it redraws nothing, so a caller that does must follow with
// applyColumnView().
ColumnView &TForm1::columnView()
{
    return m_columnView;
}

// Empty while no column is hidden, since applyColumnView clears the text then.
QString TForm1::hiddenText() const
{
    return m_hiddenPanel->text();
}
