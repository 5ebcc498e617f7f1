#include "ui/exportcommand.h"

#include "export/htmlexport.h"
#include "export/xlsexport.h"
#include "export/xmlexport.h"
#include "language/languagetexts.h"
#include "table/stringgrid.h"
#include "ui/backgroundwork.h"
#include "ui/busycursor.h"
#include "ui/formglobals.h"
#include "ui/overwritequestion.h"
#include "ui/prompter.h"
#include "ui/tabledocument.h"

namespace {

const QString ErrorCaption = QStringLiteral("Varnelo");

// Windows-1252 is what spreadsheet programs read from these records, so the
// user learns how many cells lost characters on the way.
QString lossyMessage(const QString &path, qint64 cells)
{
    const QString count = cells == 1 ? QStringLiteral("1 cell") : QStringLiteral("%1 cells").arg(cells);
    return QStringLiteral("\"%1\" was written, but %2 held characters that Windows-1252 cannot "
                          "represent; each of these characters was written as \"?\".")
        .arg(path, count);
}

} // namespace

ExportCommand::ExportCommand(QWidget *window, Prompter &prompter, const LanguageTexts &texts,
                             const GridColors &colors, int &EID)
    : m_window(window), m_prompter(prompter), m_texts(texts), m_colors(colors), m_EID(EID)
{
}

QString ExportCommand::text(QStringView key) const
{
    return m_texts.text(key);
}

QStringList ExportCommand::filters() const
{
    return {text(u"filter2") + QStringLiteral(" (*.xls)"), text(u"filter3") + QStringLiteral(" (*.html)"),
            text(u"filter1") + QStringLiteral(" (*.xml)")};
}

QString ExportCommand::extension(int entry)
{
    switch (entry) {
    case ExcelEntry:
        return QStringLiteral(".xls");
    case HtmlEntry:
        return QStringLiteral(".html");
    case XmlEntry:
        return QStringLiteral(".xml");
    }
    return {};
}

void ExportCommand::run(const TableDocument &document)
{
    const StringGrid &grid = document.grid();
    QString unused;
    const auto choice = m_prompter.saveFileIn(m_folder ? *m_folder : unused, m_fallback, text(u"export"),
                                              filters(), m_EID);
    if (!choice)
        return;
    const int entry = choice->filterIndex;
    const QString ext = extension(entry);
    if (ext.isEmpty())
        return;

    // A table the Excel records cannot hold is refused before anything is
    // asked or written; the remembered entry stays, as after any failure.
    if (entry == ExcelEntry) {
        const QString limit = xlsLimitError(grid);
        if (!limit.isEmpty()) {
            m_prompter.error(ErrorCaption, limit);
            return;
        }
    }

    const auto target = confirmSaveTarget(m_prompter, m_texts, text(u"saveas"), choice->path, ext);
    if (target) {
        qint64 lossyCells = 0;
        const QString error = write(document, entry, *target, &lossyCells);
        if (!error.isEmpty()) {
            m_prompter.error(ErrorCaption, error);
            return;
        }
        if (lossyCells > 0)
            m_prompter.information(text(u"export"), lossyMessage(*target, lossyCells));
    }
    // The confirmed choice counts, also when the user declined to overwrite.
    m_EID = entry;
}

QString ExportCommand::write(const TableDocument &document, int entry, const QString &path, qint64 *lossyCells)
{
    const StringGrid &grid = document.grid();
    const HtmlExportOptions html{document.CurrentFile(), m_colors.FontColor, m_colors.Line1Color,
                                 m_colors.Line2Color};
    QString error;
    const BusyCursor busy;
    // The writers are synchronous; on a worker the window keeps painting, and
    // its input waits, so the grid cannot change meanwhile.
    runWithProgress(m_window, text(u"export"), path, [&] {
        switch (entry) {
        case ExcelEntry: {
            const XlsExportResult result = gridtoxls(grid, path);
            error = result.error;
            *lossyCells = result.lossyCells;
            break;
        }
        case HtmlEntry:
            error = gridtohtml(grid, path, html);
            break;
        case XmlEntry:
            error = gridtoxml(grid, path);
            break;
        }
    });
    return error;
}
