#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QPrinter;
class QWidget;
class StringGrid;

// What the printed page takes from the window besides the grid.
struct PrintOptions {
    QString jobTitle;   // the file-name part of the document's path
    QFont font;         // the window's font; printed at its point size
    QColor textColor = Qt::black;
    int screenDpi = 96; // the window's logical resolution
    QWidget *progressParent = nullptr; // parents the progress of a long job
    // The messages when no job can start, each with one "%s": the file the
    // job was to be written to, the printer's name or noPrinterName.
    QString fileFailed = QStringLiteral("Cannot print: the file \"%s\" cannot be written.");
    QString jobFailed = QStringLiteral("Cannot print: no print job could be started on \"%s\".");
    QString noPrinterName = QStringLiteral("the printer");
};

// Prints the whole grid on printer as framed cells over as many pages as the
// layout needs, row 0 bold and underlined at the top of every page, the other
// rows bold, each text word-wrapped and clipped to its cell. Returns the
// message for the user when no print job could start, else an empty string.
QString printgrid(const StringGrid &grid, QPrinter &printer, const PrintOptions &options);
