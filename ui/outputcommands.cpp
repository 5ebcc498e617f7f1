// Export, screenshot and printing.
#include "ui/Unit1.h"

#include "ui/exportcommand.h"
#include "ui/gridview.h"
#include "ui/printer.h"
#include "ui/prompter.h"
#include "ui/screenshot.h"

#include <QFileInfo>
#include <QPrinter>

void TForm1::Export1Click()
{
    // Export reads the document, not the editor, so an open cell edit is ended first.
    StringGrid1->finishEdit();
    ExportCommand command(this, *m_prompter, state.language.Texts, state.colors, state.EID);
    // Export and screenshots each have their own folder in state, so one doesn't move the other.
    command.rememberFolder(state.ExportFolder, currentFileFolder());
    command.run(*m_document);
}

void TForm1::Screenshot1Click()
{
    // Taken before the dialog opens, so the dialog is not in the picture.
    const QImage picture = Screenshot::captureWindow(*this);
    Screenshot screenshot(*m_prompter, state.language.Texts);
    screenshot.rememberFolder(state.ScreenshotFolder, currentFileFolder());
    screenshot.save(picture);
}

void TForm1::Print1Click()
{
    StringGrid1->finishEdit();
    QPrinter printer(QPrinter::HighResolution);
    // Filled by position: the values must stay in the order in which PrintOptions declares its
    // members.
    const PrintOptions options{QFileInfo(m_document->CurrentFile()).fileName(), font(),
                               palette().color(QPalette::WindowText), logicalDpiY(), this,
                               text(u"printfilefail"), text(u"printjobfail"), text(u"theprinter")};
    // Set before the dialog opens; printgrid sets the same title again before it starts the job.
    printer.setDocName(options.jobTitle);
    if (!m_prompter->printSetup(printer))
        return;
    // An empty result means that the job was started and painted; a message means that none could
    // start.
    const QString error = printgrid(m_document->grid(), printer, options);
    if (!error.isEmpty())
        showError(error);
}
