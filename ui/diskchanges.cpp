// The main window's side of changes to the open file made by other programs:
// the bar above the grid, Reload, and the question before saving over them.
#include "ui/Unit1.h"

#include "language/languagetexts.h"
#include "table/filetable.h"
#include "table/stringgrid.h"
#include "ui/changedbar.h"
#include "ui/gridview.h"
#include "ui/prompter.h"

#include <QAction>
#include <QFileInfo>

void TForm1::showChangedOnDisk(const FileSource &now)
{
    const QString &file = m_document->source().path;
    if (file.isEmpty())
        return;
    const bool gone = now.size < 0;
    m_changedBar->setCaptions(text(u"reload"), text(u"dismiss"));
    QString message = language::fillIn(text(gone ? u"deletedondisk" : u"changedondisk"), file);
    // A table read from its file is hurt only when that very file was
    // written; one put in its place by a rename leaves it as it was.
    if (const FileTable *store = m_document->grid().fileTable())
        message += QLatin1Char(' ') + text(gone || !store->isFile(file) ? u"storedeleted" : u"storechanged");
    m_changedBar->tell(message, !gone);
}

void TForm1::ReloadChangedClick()
{
    finishLoad();
    if (m_document->CurrentFile().isEmpty() || !QFileInfo::exists(m_document->CurrentFile()))
        return;
    if (tableIsModified() && !m_prompter->question(Title.toString(), text(u"reloadmodified")))
        return;
    StringGrid1->finishEdit();
    const Result<void> reloaded = m_document->reopen(m_document->encoding());
    if (!reloaded)
        showError(reloaded.error());
}

bool TForm1::mayOverwriteChangedFile(const QString &file)
{
    const FileSource &source = m_document->source();
    // A file that is gone has nothing to lose; another path is no change.
    if (source.path != file || !m_document->changedOnDisk() || !QFileInfo::exists(file))
        return true;
    return m_prompter->question(action(u"Save1")->text(), language::fillIn(text(u"changedoverwrite"), file));
}
