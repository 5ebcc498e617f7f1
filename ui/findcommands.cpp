// Find Next and Find Previous, the Find and Replace dialog, the sort orders
// beside the documented one, and the row filter.
#include "ui/Unit1.h"

#include "language/languagetexts.h"
#include "table/rowfilter.h"
#include "ui/backgroundwork.h"
#include "ui/busycursor.h"
#include "ui/findreplacedialog.h"
#include "ui/gridview.h"
#include "ui/memorycheck.h"
#include "ui/prompter.h"
#include "ui/rowfilterdialog.h"

#include <QAction>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

// Takes a copy of the dialog's question. Callers keep it in m_lastSearch, so Find Next and Find
// Previous repeat it whatever the fields hold later. The replacement text is not part of it; the
// replace methods read that from the dialog themselves. The dialog must already exist.
TForm1::LastSearch TForm1::searchFromDialog() const
{
    LastSearch search;
    search.text = m_findDialog->findText();
    search.options = {m_findDialog->matchCase(), m_findDialog->wholeCell(), m_findDialog->regex()};
    search.scope = m_findDialog->scope();
    return search;
}

// Turns a scope into columns and view rows, that is lines as the row filter shows them, not
// document rows. Both ends are excluded: a selection of columns 1 to 2 and view rows 4 to 6 gives
// 1, 3, 4, 7.
SearchArea TForm1::searchArea(int scope) const
{
    const StringGrid &grid = m_document->grid();
    const RowFilter &filter = m_document->rowFilter();
    SearchArea area{0, grid.ColCount(), 0, filter.viewRowCount(grid.RowCount())};
    // Only the columns are narrowed here; the rows stay all those the filter shows.
    if (scope == FindReplaceDialog::CurrentColumn) {
        area.colFrom = grid.Col();
        area.colTo = grid.Col() + 1;
    } else if (scope == FindReplaceDialog::Selection) {
        const QRect selection = StringGrid1->selectedArea();
        if (selection.isValid()) {
            area = {selection.left(), selection.right() + 1, selection.top(), selection.bottom() + 1};
        } else {
            // With nothing selected the area is the current cell alone. A negative view row is
            // raised to 0, which keeps the area's start valid.
            const int row = std::max(filter.viewRow(grid.Row()), 0);
            area = {grid.Col(), grid.Col() + 1, row, row + 1};
        }
    }
    return area;
}

void TForm1::showNote(const QString &note)
{
    m_notePanel->setText(note);
}

QString TForm1::noteText() const
{
    return m_notePanel->text();
}

QString TForm1::filterText() const
{
    return m_filterPanel->text();
}

// Seeks m_lastSearch from the current cell and moves there. A bad pattern or no match returns
// false and leaves the current cell where it was. fromDialog decides where a failed search is
// reported and whether the grid takes the focus.
bool TForm1::findNextMatch(bool forward, bool fromDialog)
{
    // The search reads the document's grid, so an open cell editor has to be finished first.
    StringGrid1->finishEdit();
    // Removes what an earlier search left, such as the note that it wrapped.
    showNote(QString());
    const CellMatcher matcher(m_lastSearch.text, m_lastSearch.options, m_actions.collator());
    if (!matcher.isValid()) {
        m_findDialog->showMessage(language::fillIn(text(u"patternerror"), matcher.status().error()));
        return false;
    }
    StringGrid &grid = m_document->grid();
    const RowFilter &filter = m_document->rowFilter();
    const SearchArea area = searchArea(m_lastSearch.scope);
    // grid.Row() is a document row, while the area and findNextCell count in view rows.
    const int viewRow = std::max(filter.viewRow(grid.Row()), 0);
    std::optional<FoundCell> found;
    // The lambda fills found by reference and it is read straight afterwards, so this relies on
    // runWithProgress returning only once the work is done.
    runWithProgress(this, text(u"scr"), m_lastSearch.text, [&] {
        found = findNextCell(grid, &filter, area, matcher, grid.Col(), viewRow, forward);
    });
    if (!found) {
        if (fromDialog)
            m_findDialog->showMessage(text(u"norecords"));
        else
            m_prompter->information(text(u"scr"), text(u"norecords"));
        return false;
    }
    // The moves clear the mark through the click notification; it is set after them.
    grid.setCol(found->col);
    // Back from view row to document row: if the filter shows document rows 2, 5 and 9, view row 1
    // becomes row 5.
    grid.setRow(filter.documentRow(found->viewRow));
    if (!fromDialog)
        StringGrid1->setFocus();
    // replaceCurrent replaces the current cell only while this mark is set.
    m_document->setFound(true);
    if (found->wrapped)
        showNote(text(u"findwrapped"));
    return true;
}

void TForm1::FindNext1Click()
{
    // With nothing sought yet there is nothing to repeat, so the dialog opens instead.
    if (m_lastSearch.text.isEmpty()) {
        Replace1Click();
        return;
    }
    findNextMatch(true, false);
}

void TForm1::FindPrevious1Click()
{
    if (m_lastSearch.text.isEmpty()) {
        Replace1Click();
        return;
    }
    findNextMatch(false, false);
}

// The dialog is made at the first use and then kept, so its fields survive closing and its signals
// are connected once.
void TForm1::Replace1Click()
{
    if (!m_findDialog) {
        m_findDialog = new FindReplaceDialog(this);
        m_findDialog->applyTexts(state.language.Texts);
        // Runs at the start of each button's work. An empty text stops the button but is still
        // stored, so Find Next then opens the dialog again. The handlers capture take by value
        // because it is a local that is gone when they run.
        auto take = [this] {
            m_lastSearch = searchFromDialog();
            m_findDialog->showMessage(QString());
            return !m_lastSearch.text.isEmpty();
        };
        connect(m_findDialog, &FindReplaceDialog::findNextRequested, this, [this, take] {
            // The dialog's buttons, like the menu's commands, act on the whole table.
            finishLoad();
            const WorkScope command;
            if (take())
                findNextMatch(true, true);
        });
        connect(m_findDialog, &FindReplaceDialog::replaceRequested, this, [this, take] {
            finishLoad();
            const WorkScope command;
            if (take())
                replaceCurrent();
        });
        connect(m_findDialog, &FindReplaceDialog::replaceAllRequested, this, [this, take] {
            finishLoad();
            const WorkScope command;
            if (take())
                replaceAll();
        });
    }
    // Only an empty field is filled from the last search; a text already typed there stays.
    if (m_findDialog->findText().isEmpty() && !m_lastSearch.text.isEmpty())
        m_findDialog->findEdit()->setText(m_lastSearch.text);
    // show() does nothing for a dialog already open, so raise and activateWindow bring it to the
    // front.
    m_findDialog->show();
    m_findDialog->raise();
    m_findDialog->activateWindow();
    m_findDialog->findEdit()->setFocus();
}

// Replaces the current cell only if it lies in the area and carries the found mark, then goes on
// to the next match. Without the mark, the first press only searches.
void TForm1::replaceCurrent()
{
    StringGrid1->finishEdit();
    const CellMatcher matcher(m_lastSearch.text, m_lastSearch.options, m_actions.collator());
    if (!matcher.isValid()) {
        m_findDialog->showMessage(language::fillIn(text(u"patternerror"), matcher.status().error()));
        return;
    }
    // The cell the last search stopped on is replaced, then the next is sought.
    const StringGrid &grid = m_document->grid();
    const SearchArea area = searchArea(m_lastSearch.scope);
    const int viewRow = m_document->rowFilter().viewRow(grid.Row());
    // The ends are excluded, as in searchArea. Unlike in findNextMatch, a negative view row is not
    // raised to 0, so it fails this test and its cell is not replaced.
    const bool inside = grid.Col() >= area.colFrom && grid.Col() < area.colTo && viewRow >= area.rowFrom
        && viewRow < area.rowTo;
    if (inside && m_document->Found()) {
        const auto replaced = matcher.replaced(grid.cellView(grid.Col(), grid.Row()), m_findDialog->replaceText());
        // Without a result the cell stays as it is and the search still moves on.
        if (replaced) {
            m_document->setCell(grid.Col(), grid.Row(), *replaced, u"stepreplace");
            m_document->setFound(true); // the cell keeps its mark while the next is sought
        }
    }
    findNextMatch(true, true);
}

// Checks the pattern and the memory needed, builds the changes and their undo step under the
// progress display, then pushes that one step, so a single undo covers them all.
void TForm1::replaceAll()
{
    StringGrid1->finishEdit();
    const CellMatcher matcher(m_lastSearch.text, m_lastSearch.options, m_actions.collator());
    if (!matcher.isValid()) {
        m_findDialog->showMessage(language::fillIn(text(u"patternerror"), matcher.status().error()));
        return;
    }
    const SearchArea area = searchArea(m_lastSearch.scope);
    // Columns go in as a start and a count, rows as a start and an excluded end: columns 2 up to 5
    // are passed as 2 and 3.
    const memorycheck::TextSize areaSize = memorycheck::textSize(
        m_document->grid(), m_document->rowFilter(), area.colFrom, area.colTo - area.colFrom, area.rowFrom, area.rowTo);
    if (memorycheck::refuse(memorycheck::replaceAllNeed(areaSize), *m_prompter, state.language.Texts))
        return;
    // Read before the work starts, since widgets may be used only on the GUI thread.
    const QString with = m_findDialog->replaceText();
    std::size_t replaced = 0;
    std::unique_ptr<QUndoCommand> step;
    // The journal gives the step again from what was sought; a row filter is
    // no step of its own, so under one it keeps the new texts instead.
    const bool filtered = m_document->rowFilter().isActive();
    JournalRecord journaled;
    // The step keeps what each cell held, which is read on the worker too.
    runWithProgress(this, text(u"replaceall"), m_lastSearch.text, [&] {
        std::vector<CellChange> changes = replaceAllCells(m_document->grid(), &m_document->rowFilter(), area, matcher, with);
        replaced = changes.size();
        if (filtered)
            journaled = TableDocument::cellsRecord(changes, u"stepreplaceall");
        // This moves changes away, so the count and the journal record must be taken before it.
        step = m_document->replaceCellsStep(std::move(changes), u"stepreplaceall");
    });
    const QString count = QString::number(replaced);
    // Without a step nothing is noted or pushed, but the count is still reported.
    if (step) {
        const BusyCursor busy;
        const SearchOptions &o = m_lastSearch.options;
        const auto flag = [](bool on) { return QByteArray(on ? "1" : "0"); };
        const auto n = [](int value) { return QByteArray::number(value); };
        // Noted before the push it belongs to. The unfiltered record has a fixed order: both
        // texts, three flags, four bounds, the step's text key. Match case alone, over column 2
        // and rows 0 to 9, gives 1, 0, 0, 2, 3, 0, 10 after the texts.
        m_document->noteNextStep(filtered ? std::move(journaled)
                                          : JournalRecord{"replaceall", m_lastSearch.text.toUtf8(), with.toUtf8(),
                                                          flag(o.matchCase), flag(o.wholeCell), flag(o.regex),
                                                          n(area.colFrom), n(area.colTo), n(area.rowFrom),
                                                          n(area.rowTo), "stepreplaceall"});
        m_document->push(std::move(step));
    }
    const QString message = replaced == 1 ? text(u"replacedone") : language::fillIn(text(u"replacedcount"), count);
    m_findDialog->showMessage(message);
    showNote(message);
}

// order is a SortOrder value, cast without a range check. The memory estimate is for the current
// column, and a refusal leaves the order of the rows alone.
void TForm1::sortBy(int order)
{
    StringGrid1->finishEdit();
    const StringGrid &grid = m_document->grid();
    const auto sortOrder = static_cast<SortOrder>(order);
    if (memorycheck::refuse(memorycheck::sortNeed(grid, grid.Col(), m_actions.collator(),
                                                  DocumentActions::sortOptions(sortOrder)),
                            *m_prompter, state.language.Texts))
        return;
    m_actions.sort(sortOrder);
}

// Clear needs no dialog. Any other command opens it filled with the criteria in use, and
// cancelling keeps the present filter.
void TForm1::filterRows(int command)
{
    StringGrid1->finishEdit();
    if (static_cast<FilterCommand>(command) == FilterCommand::Clear) {
        m_actions.clearFilter();
        return;
    }
    RowFilterDialog dialog(state.language.Texts, this);
    const RowFilter::Criteria &last = m_document->rowFilter().criteria();
    dialog.textEdit()->setText(last.text);
    dialog.matchCaseBox()->setChecked(last.matchCase);
    dialog.regexBox()->setChecked(last.regex);
    if (m_prompter->runDialog(dialog) != QDialog::Accepted)
        return;
    RowFilter::Criteria criteria;
    // The column is the current one, not that of the last criteria: accepting the dialog unchanged
    // from another column filters by that column.
    criteria.column = m_document->grid().Col();
    criteria.text = dialog.textEdit()->text();
    criteria.matchCase = dialog.matchCaseBox()->isChecked();
    criteria.regex = dialog.regexBox()->isChecked();
    applyRowFilter(criteria);
}

bool TForm1::applyRowFilter(const RowFilter::Criteria &criteria)
{
    StringGrid1->finishEdit();
    return m_actions.filter(criteria);
}

void TForm1::updateFilterPanel()
{
    const RowFilter &filter = m_document->rowFilter();
    const int all = m_document->grid().RowCount();
    // The shown count is filled in first, then the total: 12 and then 300 when 12 of 300 rows are
    // shown. Without a filter the panel is emptied.
    m_filterPanel->setText(filter.isActive() ? language::fillIn(language::fillIn(text(u"filterrows"),
                                                                                 QString::number(filter.viewRowCount(all))),
                                                                QString::number(all))
                                             : QString());
    action(u"ClearFilter1")->setEnabled(filter.isActive());
}
