// The editing commands of the main window: columns and rows at the end of the
// table, Delete Selected Line, Sort, Find, Copy and Paste of one cell.
#include "ui/Unit1.h"

#include "base/textcodec.h"
#include "table/sortgrid.h"
#include "ui/backgroundwork.h"
#include "ui/gridview.h"
#include "ui/prompter.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

// Columns and rows come and go at the end of the table; text beyond the
// extent stays stored and comes back with it.

void TForm1::Add1Click()
{
    StringGrid1->finishEdit();
    m_grid.setColCount(m_grid.ColCount() + 1);
}

void TForm1::Remove1Click()
{
    StringGrid1->finishEdit();
    m_grid.setColCount(m_grid.ColCount() - 1);
}

void TForm1::Add2Click()
{
    StringGrid1->finishEdit();
    m_grid.setRowCount(m_grid.RowCount() + 1);
    Resized();
}

void TForm1::Remove2Click()
{
    StringGrid1->finishEdit();
    m_grid.setRowCount(m_grid.RowCount() - 1);
    Resized();
}

void TForm1::DeleteSelected1Click()
{
    // Only while the grid itself has the focus, not its in-place editor.
    const QWidget *active = focusWidget();
    if (active != StringGrid1 && active != StringGrid1->viewport())
        return;
    m_grid.deleteRowShift(m_grid.Row());
}

void TForm1::sortClick()
{
    StringGrid1->finishEdit();
    const int column = m_grid.Col();
    std::vector<int> order;
    runWithProgress(this, action(u"sort")->text(), action(u"sort")->text(),
                    [&] { order = sortOrder(m_grid, column, m_collator); });
    if (!std::is_sorted(order.begin(), order.end()))
        m_grid.permuteRows(m_grid.FixedRows(), order);
}

void TForm1::Find1Click()
{
    StringGrid1->finishEdit();
    const auto typed = m_prompter->inputText(text(u"scr"), QString(), QString());
    if (!typed || typed->isEmpty())
        return;
    const QByteArray wanted = textcodec::encodeTyped(*typed);
    bool found = false;
    int col = 0;
    int row = 0;
    runWithProgress(this, text(u"scr"), *typed,
                    [&] { found = findcell(m_grid, wanted, m_collator, &col, &row); });
    if (!found) {
        m_prompter->information(text(u"scr"), text(u"norecords"));
        return;
    }
    // The moves clear the mark through the click notification; it is set after them.
    m_grid.setCol(col);
    m_grid.setRow(row);
    StringGrid1->setFocus();
    state.Found = true;
    StringGrid1->viewport()->update();
    StringGrid1->headerRowView()->viewport()->update();
}

void TForm1::Copy1Click()
{
    // What is typed into the open editor already belongs to the cell.
    StringGrid1->commitEdit();
    QGuiApplication::clipboard()->setText(textcodec::decodeCell(m_grid.cellView(m_grid.Col(), m_grid.Row())));
}

void TForm1::Paste1Click()
{
    const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
    if (!clip || !clip->hasText())
        return;
    StringGrid1->finishEdit();
    m_grid.setCells(m_grid.Col(), m_grid.Row(), textcodec::encodeTyped(clip->text()));
}

void TForm1::StringGrid1Click()
{
    if (!state.Found)
        return;
    state.Found = false;
    StringGrid1->viewport()->update();
    StringGrid1->headerRowView()->viewport()->update();
}
