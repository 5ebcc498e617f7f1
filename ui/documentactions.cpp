/*
 * Carries out sort, find, filter, resize and undo commands on whichever document is currently set.
 * The long searches and sorts run through runWithProgress and only read the grid, leaving their
 * result in a local variable; the document is changed afterwards, once the result is known. One
 * collator serves sorting, finding and filtering, so they agree on how cells compare. A document
 * must be set before any command that acts on one is called.
 */
#include "ui/documentactions.h"

#include "table/cellsearch.h"
#include "ui/backgroundwork.h"
#include "ui/tabledocument.h"

#include <algorithm>

namespace {

struct SortEntry {
    SortOrder order;
    SortOptions options;
    QStringView captionKey;
};

// A new order is one row here, one in the Edit menu and a caption key.
constexpr SortEntry kSortOrders[] = {
    {SortOrder::Column, {SortKind::Text, false}, u"sort"},
    {SortOrder::TextAsc, {SortKind::Text, false}, u"sorttextasc"},
    {SortOrder::TextDesc, {SortKind::Text, true}, u"sorttextdesc"},
    {SortOrder::NumberAsc, {SortKind::Number, false}, u"sortnumasc"},
    {SortOrder::NumberDesc, {SortKind::Number, true}, u"sortnumdesc"},
    {SortOrder::NaturalAsc, {SortKind::Natural, false}, u"sortnatasc"},
    {SortOrder::NaturalDesc, {SortKind::Natural, true}, u"sortnatdesc"},
};

// Each SortOrder value needs a row in the table: the assertion is gone in release builds, and the
// line after it would then read past the end.
const SortEntry &sortEntry(SortOrder order)
{
    const auto *entry = std::find_if(std::begin(kSortOrders), std::end(kSortOrders),
                                     [order](const SortEntry &e) { return e.order == order; });
    Q_ASSERT(entry != std::end(kSortOrders));
    return *entry;
}

} // namespace

DocumentActions::DocumentActions(QWidget *window, std::function<QString(QStringView)> text)
    : m_window(window), m_text(std::move(text))
{
}

// Callers use what work wrote as soon as this returns, so work has to be finished by then.
void DocumentActions::run(const QString &title, const QString &label, const std::function<void()> &work)
{
    runWithProgress(m_window, title, label, work);
}

QStringView DocumentActions::sortCaptionKey(SortOrder order)
{
    return sortEntry(order).captionKey;
}

SortOptions DocumentActions::sortOptions(SortOrder order)
{
    return sortEntry(order).options;
}

void DocumentActions::sort(SortOrder order)
{
    const SortEntry &entry = sortEntry(order);
    const StringGrid &grid = m_document->grid();
    const int column = grid.Col();
    std::vector<int> rows;
    const QString caption = m_text(entry.captionKey);
    run(caption, caption, [&] { rows = sortOrder(grid, column, m_collator, entry.options); });
    // The result lists row numbers in their new order, so ascending numbers mean that nothing
    // moves: 1, 2, 3 stops here, 2, 1, 3 goes on. Returning before the note is made keeps it from
    // being left for some unrelated later step.
    if (std::is_sorted(rows.begin(), rows.end()))
        return;
    // The journal keeps how to sort, not the order of millions of rows.
    m_document->noteNextStep({"sort", QByteArray::number(column), QByteArray::number(int(entry.options.kind)),
                              entry.options.descending ? "1" : "0", "stepsort"});
    m_document->reorderRows(std::move(rows));
}

// The sign of delta picks the direction and the step's caption: on 5 columns, 2 asks for 7 and -1
// asks for 4.
void DocumentActions::addColumns(int delta)
{
    m_document->setColCount(m_document->grid().ColCount() + delta, delta > 0 ? u"stepaddcol" : u"stepremovecol");
}

void DocumentActions::addRows(int delta)
{
    m_document->setRowCount(m_document->grid().RowCount() + delta, delta > 0 ? u"stepaddrow" : u"stepremoverow");
}

void DocumentActions::undo()
{
    m_document->undoStack().undo();
    // The step may have changed cells or rows that the filter depends on, so the filter is
    // refreshed first and the current row is checked against the new view.
    m_document->refreshRowFilter();
    m_document->keepCurrentRowVisible();
}

void DocumentActions::redo()
{
    m_document->undoStack().redo();
    m_document->refreshRowFilter();
    m_document->keepCurrentRowVisible();
}

bool DocumentActions::filter(const RowFilter::Criteria &criteria)
{
    // The pattern is tested before anything else, so an invalid one leaves the filter in force
    // untouched.
    const CellMatcher matcher(criteria.text, SearchOptions{criteria.matchCase, false, criteria.regex}, m_collator);
    if (!matcher.isValid())
        return false;
    const StringGrid &grid = m_document->grid();
    // The value filters of other columns stay in force.
    ColumnFilters filters = m_document->columnFilters();
    // This is a copy; the document keeps its old criteria until showRows receives the new ones
    // together with their rows.
    filters.text = criteria;
    std::vector<int> rows;
    run(m_text(u"filtertitle"), criteria.text,
        [&] { rows = columnFilterRows(grid, filters, grid.FixedRows()); });
    m_document->showRows(std::move(filters), std::move(rows));
    return true;
}

void DocumentActions::clearFilter()
{
    m_document->clearRowFilter();
}

bool DocumentActions::findFirst(const QString &text)
{
    const CellMatcher matcher(text, SearchOptions{}, m_collator);
    const StringGrid &grid = m_document->grid();
    const RowFilter &filter = m_document->rowFilter();
    std::optional<FoundCell> found;
    run(m_text(u"scr"), text, [&] { found = findFirstCell(grid, &filter, matcher); });
    if (!found)
        return false;
    // The moves clear the mark through the click notification; it is set after them.
    m_document->grid().setCol(found->col);
    // The match counts visible rows while the grid counts document rows. With document rows 0, 4
    // and 9 visible, view row 2 becomes row 9.
    m_document->grid().setRow(filter.documentRow(found->viewRow));
    m_document->setFound(true);
    return true;
}
