/*
 * Puts the exporters behind one table of function pointers, so a caller can list the formats or
 * pick one by file name and then write through it. The adapters give the exporters one signature,
 * pass failures on and turn success into an ExportReport.
 */
#include "export/exportformats.h"

#include "export/xlsexport.h"
#include "export/xmlexport.h"

#include <array>

namespace {

Result<ExportReport> writeXls(const StringGrid &grid, const QString &path, const HtmlExportOptions &)
{
    Result<XlsWritten> written = gridtoxls(grid, path);
    if (!written)
        return written.failed();
    return ExportReport{written->lossyCells};
}

Result<ExportReport> writeHtml(const StringGrid &grid, const QString &path,
                               const HtmlExportOptions &options)
{
    if (Result<void> written = gridtohtml(grid, path, options); !written)
        return written.failed();
    return ExportReport{};
}

Result<ExportReport> writeXml(const StringGrid &grid, const QString &path, const HtmlExportOptions &)
{
    if (Result<void> written = gridtoxml(grid, path); !written)
        return written.failed();
    return ExportReport{};
}

constexpr std::array<ExportFormat, 3> kFormats{{
    {u"Excel", u".xls", u"filter2", &writeXls, &checkXlsLimits},
    {u"HTML", u".html", u"filter3", &writeHtml, nullptr},
    {u"XML", u".xml", u"filter1", &writeXml, nullptr},
}};

} // namespace

std::span<const ExportFormat> exportFormats()
{
    // The table has static storage, so this span and the pointers from exportFormatFor stay valid.
    return kFormats;
}

const ExportFormat *exportFormatFor(QStringView fileName)
{
    // The match is on the suffix: "a.XLS" gives Excel, "a.xlsx" gives nullptr.
    for (const ExportFormat &format : kFormats) {
        if (fileName.endsWith(format.extension, Qt::CaseInsensitive))
            return &format;
    }
    return nullptr;
}
