// What users of spreadsheets expect besides the designed commands: row and
// column headers, the figures of a selection, the list of recent files.
#include "ui/Unit1.h"

#include "language/languagetexts.h"
#include "ui/backgroundwork.h"
#include "ui/gridview.h"
#include "ui/prompter.h"
#include "ui/recentfiles.h"
#include "ui/selectionfigures.h"

#include <QAction>
#include <QFileInfo>

void TForm1::buildHabits()
{
    m_figures = new SelectionFigures(StringGrid1, *m_document, StatusBar1,
                                     [this](QStringView key) { return text(key); });
    m_recent = new RecentFiles(menu(u"Recent1"), action(u"ClearRecent1"), [this](const QString &path) {
        finishLoad();
        const WorkScope command;
        openRecentFile(path);
    });
    // Opened, saved under a new name or dropped: the file the table now is.
    connect(m_document, &TableDocument::currentFileChanged, this, [this] {
        if (!m_document->CurrentFile().isEmpty())
            m_recent->add(m_document->CurrentFile());
    });
    StringGrid1->setHeadersShown(isChecked(u"Headers1"));
}

void TForm1::Headers1Click()
{
    setChecked(u"Headers1", !isChecked(u"Headers1"));
    StringGrid1->setHeadersShown(isChecked(u"Headers1"));
    Resized();
}

void TForm1::ClearRecent1Click()
{
    m_recent->clear();
}

void TForm1::openRecentFile(const QString &path)
{
    const QFileInfo file(path);
    if (!file.exists() || file.isDir()) {
        m_recent->remove(path);
        m_prompter->information(Title.toString(), language::fillIn(text(u"recentgone"), path));
        return;
    }
    if (!maySaveChanges())
        return;
    loadFile(file.absoluteFilePath(), SeparatorRule::Sniff);
}
