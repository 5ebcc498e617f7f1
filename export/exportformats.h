#pragma once

#include "base/result.h"
#include "export/htmlexport.h"

#include <QString>
#include <QStringView>

#include <span>

class StringGrid;

// What an export reports besides success.
struct ExportReport {
    // Cells whose text the format's code page could not hold in full; their
    // missing characters were written as "?" (only Excel has a code page).
    qint64 lossyCells = 0;
};

// One export format: the Export command offers them in this table's order and
// varnelo-cli picks one by the target's extension.
struct ExportFormat {
    QStringView name;      // "Excel", "HTML", "XML"
    QStringView extension; // appended to a new name, with its dot: ".xls"
    QStringView filterKey; // the language key of the format's text in the Export dialog
    // Writes the whole grid to path, replacing the file atomically; on failure
    // the previous file stays intact and the result holds the user's message.
    // options give the HTML page its title and colours; the others ignore them.
    Result<ExportReport> (*write)(const StringGrid &grid, const QString &path,
                                  const HtmlExportOptions &options);
    // Fails with the reason when the format cannot hold the grid at all (asked
    // before any question or write); nullptr when every grid fits.
    Result<void> (*fits)(const StringGrid &grid);
};

// Excel, HTML, XML: the order of the Export dialog's entries.
std::span<const ExportFormat> exportFormats();

// The format whose extension ends fileName, compared without regard to case;
// nullptr when there is none.
const ExportFormat *exportFormatFor(QStringView fileName);
