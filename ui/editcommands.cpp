// The editing commands of the main window: columns and rows at the end of the
// table, Delete Selected Line, Sort, Find, Undo and Redo (Copy and Paste are
// with the range commands).
#include "ui/Unit1.h"

#include "base/textcodec.h"
#include "table/sortgrid.h"
#include "ui/backgroundwork.h"
#include "ui/gridview.h"
#include "ui/mnemonics.h"
#include "ui/prompter.h"

#include <QAction>

#include <algorithm>

// Columns and rows come and go at the end of the table; text beyond the
// extent stays stored and comes back with it.

void TForm1::Add1Click()
{
    StringGrid1->finishEdit();
    m_document.setColCount(m_document.grid().ColCount() + 1, u"stepaddcol");
}

void TForm1::Remove1Click()
{
    StringGrid1->finishEdit();
    m_document.setColCount(m_document.grid().ColCount() - 1, u"stepremovecol");
}

void TForm1::Add2Click()
{
    StringGrid1->finishEdit();
    m_document.setRowCount(m_document.grid().RowCount() + 1, u"stepaddrow");
    Resized();
}

void TForm1::Remove2Click()
{
    StringGrid1->finishEdit();
    m_document.setRowCount(m_document.grid().RowCount() - 1, u"stepremoverow");
    Resized();
}

void TForm1::DeleteSelected1Click()
{
    // Only while the grid itself has the focus, not its in-place editor.
    const QWidget *active = focusWidget();
    if (active != StringGrid1 && active != StringGrid1->viewport())
        return;
    m_document.deleteRow(m_document.grid().Row());
    m_document.keepCurrentRowVisible();
}

void TForm1::sortClick()
{
    StringGrid1->finishEdit();
    const StringGrid &grid = m_document.grid();
    const int column = grid.Col();
    std::vector<int> order;
    runWithProgress(this, plainCaption(action(u"sort")), plainCaption(action(u"sort")),
                    [&] { order = sortOrder(grid, column, m_collator); });
    if (!std::is_sorted(order.begin(), order.end()))
        m_document.reorderRows(std::move(order));
}

void TForm1::Find1Click()
{
    StringGrid1->finishEdit();
    const auto typed = m_prompter->inputText(text(u"scr"), QString(), QString());
    if (!typed || typed->isEmpty())
        return;
    // Find Next and Find Previous go on with this text.
    m_lastSearch = LastSearch{*typed, SearchOptions{}, 0};
    const QByteArray wanted = textcodec::encodeTyped(*typed);
    bool found = false;
    int col = 0;
    int row = 0;
    const RowFilter &filter = m_document.rowFilter();
    runWithProgress(this, text(u"scr"), *typed, [&] {
        const StringGrid &grid = m_document.grid();
        if (!filter.isActive()) {
            found = findcell(grid, wanted, m_collator, &col, &row);
            return;
        }
        // Under a filter the visible rows are searched, still from the top left.
        const SearchArea area{0, grid.ColCount(), 0, filter.viewRowCount(grid.RowCount())};
        const CellMatcher matcher(*typed, SearchOptions{}, m_collator);
        const auto hit = findNextCell(grid, &filter, area, matcher, area.colTo - 1, area.rowTo - 1, true);
        found = hit.has_value();
        if (found) {
            col = hit->col;
            row = filter.documentRow(hit->viewRow);
        }
    });
    if (!found) {
        m_prompter->information(text(u"scr"), text(u"norecords"));
        return;
    }
    // The moves clear the mark through the click notification; it is set after them.
    m_document.grid().setCol(col);
    m_document.grid().setRow(row);
    StringGrid1->setFocus();
    m_document.setFound(true);
}

void TForm1::Undo1Click()
{
    StringGrid1->finishEdit();
    m_document.undoStack().undo();
    m_document.refreshRowFilter();
    m_document.keepCurrentRowVisible();
}

void TForm1::Redo1Click()
{
    StringGrid1->finishEdit();
    m_document.undoStack().redo();
    m_document.refreshRowFilter();
    m_document.keepCurrentRowVisible();
}

void TForm1::StringGrid1Click()
{
    m_document.setFound(false);
}
