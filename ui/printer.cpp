#include "ui/printer.h"

#include "export/printlayout.h"
#include "language/languagetexts.h"
#include "table/stringgrid.h"
#include "ui/backgroundwork.h"
#include "ui/busycursor.h"
#include "ui/cellpreview.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>

#include <memory>

namespace {

// The window's font at its point size (a pixel-sized font is converted with
// the screen's resolution), so the printed text has its physical size on screen.
QFont printFont(const PrintOptions &options)
{
    QFont font = options.font;
    if (font.pointSizeF() <= 0 && font.pixelSize() > 0)
        font.setPointSizeF(font.pixelSize() * 72.0 / std::max(options.screenDpi, 1));
    return font;
}

// A solid black line one device pixel wide just inside the cell. Filled
// edges rather than a stroked pen: strokes come out as hairlines of varying
// weight in some print engines.
void frameCell(QPainter &painter, const QRect &cell)
{
    const int w = cell.width();
    const int h = cell.height();
    painter.fillRect(cell.x(), cell.y(), w, 1, Qt::black);
    painter.fillRect(cell.x(), cell.y() + h - 1, w, 1, Qt::black);
    painter.fillRect(cell.x(), cell.y(), 1, h, Qt::black);
    painter.fillRect(cell.x() + w - 1, cell.y(), 1, h, Qt::black);
}

void printRow(QPainter &painter, const StringGrid &grid, const PrintLayout &layout,
              const PlacedRow &row, const QFont &header, const QFont &data, const QColor &textColor)
{
    const QPen text(textColor);
    painter.setFont(row.isHeader ? header : data);
    for (int c = 0; c < layout.colCount(); ++c) {
        const QRect cell = layout.cellRect(c, row);
        if (cell.width() <= 0 || cell.height() <= 0)
            continue; // a hidden or too narrow column has no cell to print
        painter.setClipping(false);
        frameCell(painter, cell);
        const QByteArrayView bytes = grid.cellView(c, row.gridRow);
        if (bytes.isEmpty())
            continue;
        painter.setClipRect(cell);
        painter.setPen(text);
        // Only the first lines fit the row; a huge cell is laid out from its start.
        painter.drawText(cell, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, cellpreview::text(bytes));
    }
    painter.setClipping(false);
}

} // namespace

QString printgrid(const StringGrid &grid, QPrinter &printer, const PrintOptions &options)
{
    const BusyCursor busy;
    printer.setDocName(options.jobTitle);
    const int sx = PrintLayout::scaleFactor(printer.logicalDpiX(), options.screenDpi);
    const int sy = PrintLayout::scaleFactor(printer.logicalDpiY(), options.screenDpi);

    QPainter painter;
    if (!painter.begin(&printer))
        return printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()
            ? language::fillIn(options.fileFailed, printer.outputFileName())
            : language::fillIn(options.jobFailed,
                               printer.printerName().isEmpty() ? options.noPrinterName : printer.printerName());

    // The page size is known only once the job has started.
    const PrintLayout layout = PrintLayout::forGrid(grid, sx, sy, printer.height());

    QFont header = printFont(options);
    header.setBold(true);
    header.setUnderline(true);
    QFont data = printFont(options);
    data.setBold(true);

    std::unique_ptr<QProgressDialog> progress;
    QElapsedTimer clock;
    clock.start();
    const auto &pages = layout.pages();
    for (qsizetype p = 0; p < pages.size(); ++p) {
        if (p > 0)
            printer.newPage();
        for (const PlacedRow &row : pages.at(p))
            printRow(painter, grid, layout, row, header, data, options.textColor);
        // A long job says how far it got; the window takes no input meanwhile.
        if (!progress && options.progressParent && clock.elapsed() > ProgressDelayMs) {
            progress = std::make_unique<QProgressDialog>(options.jobTitle, QString(), 0,
                                                         int(pages.size()), options.progressParent);
            progress->setWindowModality(Qt::WindowModal);
            progress->setMinimumDuration(0);
        }
        if (progress)
            progress->setValue(int(p + 1));
    }
    painter.end();
    return {};
}
