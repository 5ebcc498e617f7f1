#include "ui/exportcommand.h"

#include "export/exportformats.h"
#include "export/xlsexport.h"
#include "language/languagetexts.h"
#include "table/stringgrid.h"
#include "ui/backgroundwork.h"
#include "ui/failuretext.h"
#include "ui/busycursor.h"
#include "ui/formglobals.h"
#include "ui/overwritequestion.h"
#include "ui/prompter.h"
#include "ui/tabledocument.h"

namespace {

const QString ErrorCaption = QStringLiteral("Varnelo");

// Windows-1252 is what spreadsheet programs read from these records, so the
// user learns how many cells lost characters on the way.
QString lossyMessage(const LanguageTexts &texts, const QString &path, qint64 cells)
{
    const QString message = language::fillIn(texts.text(cells == 1 ? u"xlslossyone" : u"xlslossy"), path);
    return cells == 1 ? message : language::fillIn(message, QString::number(cells));
}

// The Excel limits in the user's language; empty when the grid fits.
QString xlsLimitMessage(const LanguageTexts &texts, const StringGrid &grid)
{
    const XlsLimitFault fault = xlsLimitFault(grid);
    QStringList figures;
    QString message;
    switch (fault.kind) {
    case XlsLimitFault::None:
        return {};
    case XlsLimitFault::Extent:
        message = texts.text(u"xlsextent");
        figures = {QString::number(fault.cols), QString::number(fault.rows), QString::number(XlsMaxCols),
                   QString::number(XlsMaxRows)};
        break;
    case XlsLimitFault::Cell:
        message = texts.text(u"xlscell");
        figures = {QString::number(fault.col), QString::number(fault.row), QString::number(fault.bytes),
                   QString::number(XlsMaxCellBytes)};
        break;
    }
    for (const QString &figure : std::as_const(figures))
        message = language::fillIn(message, figure);
    return message;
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
    QStringList filters;
    for (const ExportFormat &format : exportFormats())
        filters.append(text(format.filterKey) + QStringLiteral(" (*") + format.extension.toString()
                       + u')');
    return filters;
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
    const std::span<const ExportFormat> formats = exportFormats();
    if (entry < 1 || entry > qsizetype(formats.size()))
        return;
    const ExportFormat &format = formats[size_t(entry - 1)];

    // A table the format cannot hold is refused before anything is asked or
    // written; the remembered entry stays, as after any failure.
    if (format.fits) {
        if (const Result<void> fits = format.fits(grid); !fits) {
            const QString worded = format.fits == &checkXlsLimits ? xlsLimitMessage(m_texts, grid) : QString();
            m_prompter.error(ErrorCaption, worded.isEmpty() ? fits.error() : worded);
            return;
        }
    }

    const auto target = confirmSaveTarget(m_prompter, m_texts, text(u"saveas"), choice->path,
                                          format.extension.toString());
    if (target) {
        const Result<ExportReport> written = write(document, format, *target);
        if (!written) {
            m_prompter.error(ErrorCaption, failureText(m_texts, written.failed()));
            return;
        }
        if (written->lossyCells > 0)
            m_prompter.information(text(u"export"), lossyMessage(m_texts, *target, written->lossyCells));
    }
    // The confirmed choice counts, also when the user declined to overwrite.
    m_EID = entry;
}

Result<ExportReport> ExportCommand::write(const TableDocument &document, const ExportFormat &format,
                                          const QString &path)
{
    const StringGrid &grid = document.grid();
    const HtmlExportOptions html{document.CurrentFile(), m_colors.FontColor, m_colors.Line1Color,
                                 m_colors.Line2Color};
    Result<ExportReport> written;
    const BusyCursor busy;
    // The writers are synchronous; on a worker the window keeps painting, and
    // its input waits, so the grid cannot change meanwhile.
    runWithProgress(m_window, text(u"export"), path,
                    [&] { written = format.write(grid, path, html); });
    return written;
}
