#pragma once

#include "base/colors.h"
#include "base/result.h"

#include <QString>

class CsvStream;
class StringGrid;

// What the HTML page takes from outside the grid.
struct HtmlExportOptions {
    QString CurrentFile; // the document's path; its file-name part titles the page
    TColor FontColor = colors::DefaultFont;
    TColor Line1Color = colors::DefaultLine1;
    TColor Line2Color = colors::DefaultLine2;
};

// A colour as the page's style sheet writes it: a named colour as its name
// without "cl" in lower case (clBtnFace -> "btnface"), any other value as
// "#rrggbb" from its low three bytes ($00336699 -> "#996633").
QString colortohtml(TColor color);

// Writes the whole grid as one XHTML 1.0 Transitional page: the file name as
// title and heading, a style sheet from the colours, one table row per grid
// row (classes bg1/bg2, fix for a header row), one cell per grid cell, and a
// footer crediting the maker. UTF-8 without a byte-order mark, CR LF after
// every line and for every line break inside a cell.
//
// The file is replaced atomically: on failure the previous file stays intact
// and the result holds the message for the user ("Cannot create file ..." or
// "Stream write error").
Result<void> gridtohtml(const StringGrid &grid, const QString &FileName,
                        const HtmlExportOptions &options);

// The same page for a table read in pieces (a CSV file of any size, with
// columns as wide as reading it whole makes them and no header row), the
// same bytes as gridtohtml of the grid that reading it whole fills. The
// reader's failure comes back as is.
Result<void> streamtohtml(CsvStream &stream, const QString &FileName, const HtmlExportOptions &options);
