// The editing commands of the main window: columns and rows at the end of the
// table, Delete Selected Line, Sort, Find, Undo and Redo (Copy and Paste are
// with the range commands).
#include "ui/Unit1.h"

#include "ui/backgroundwork.h"
#include "ui/gridview.h"
#include "ui/memorycheck.h"
#include "ui/mnemonics.h"
#include "ui/prompter.h"

#include <QAction>

#include <algorithm>

// Columns and rows come and go at the end of the table; text beyond the
// extent stays stored and comes back with it.

void TForm1::Add1Click()
{
    StringGrid1->finishEdit();
    m_actions.addColumns(1);
}

void TForm1::Remove1Click()
{
    StringGrid1->finishEdit();
    m_actions.addColumns(-1);
}

void TForm1::Add2Click()
{
    StringGrid1->finishEdit();
    m_actions.addRows(1);
    Resized();
}

void TForm1::Remove2Click()
{
    StringGrid1->finishEdit();
    m_actions.addRows(-1);
    Resized();
}

void TForm1::DeleteSelected1Click()
{
    // Only while the grid itself has the focus, not its in-place editor.
    const QWidget *active = focusWidget();
    if (active != StringGrid1 && active != StringGrid1->viewport())
        return;
    m_document->deleteRow(m_document->grid().Row());
    m_document->keepCurrentRowVisible();
}

void TForm1::sortClick()
{
    sortBy(static_cast<int>(SortOrder::Column));
}

void TForm1::Find1Click()
{
    StringGrid1->finishEdit();
    const auto typed = m_prompter->inputText(text(u"scr"), QString(), QString());
    if (!typed || typed->isEmpty())
        return;
    // Find Next and Find Previous go on with this text.
    m_lastSearch = LastSearch{*typed, SearchOptions{}, 0};
    if (!m_actions.findFirst(*typed)) {
        m_prompter->information(text(u"scr"), text(u"norecords"));
        return;
    }
    StringGrid1->setFocus();
}

void TForm1::Undo1Click()
{
    StringGrid1->finishEdit();
    m_actions.undo();
}

void TForm1::Redo1Click()
{
    StringGrid1->finishEdit();
    m_actions.redo();
}

void TForm1::StringGrid1Click()
{
    m_document->setFound(false);
}
