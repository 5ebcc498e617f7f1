/*
 * Writes a table as an XHTML page, either from a whole grid or from a CSV stream that arrives in
 * pieces. Both paths share HtmlPage: its constructor and setWidths prepare the texts that repeat,
 * then head, rows and tail follow in that order inside the atomic write. The stream path calls
 * rows once per piece and passes the running row number, which keeps the row classes continuous. A
 * failed write or read ends the page early and is returned.
 */
#include "export/htmlexport.h"

#include "base/fileio.h"
#include "base/maker.h"
#include "base/version.h"
#include "export/chunkwriter.h"
#include "export/filereads.h"
#include "export/markuptext.h"
#include "table/csvstream.h"
#include "table/stringgrid.h"

#include <QFileInfo>
#include <QIODevice>

#include <climits>
#include <vector>

namespace {

// The page's fixed height for every cell; it does not follow the grid.
constexpr char kCellHeight[] = "   <td style=\"height: 15px;";

} // namespace

QString colortohtml(TColor color)
{
    QString text = colors::colorToString(color);
    if (text.startsWith(QLatin1Char('$'))) {
        // $TTBBGGRR -> #RRGGBB
        const QString digits = text.mid(3);
        // For $00336699, mid(3) has dropped "$00" and left "336699", blue first; taking the pairs
        // from the back gives 99, 66, 33 and so "#996633".
        text = QLatin1Char('#') + digits.mid(4, 2) + digits.mid(2, 2) + digits.mid(0, 2);
    }
    if (text.startsWith(QLatin1String("cl")))
        text.remove(QLatin1String("cl"), Qt::CaseSensitive);
    // Only A to Z change, which covers both the colour names and the hex digits.
    for (QChar &ch : text) {
        if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
            ch = QChar(ch.unicode() + ('a' - 'A'));
    }
    return text;
}

namespace {

// The page's parts, for a grid written whole or a table written in pieces.
class HtmlPage
{
public:
    HtmlPage(const QString &currentFile, const HtmlExportOptions &options, bool headerRow)
        : name(currentFile.isEmpty() ? QString() : QFileInfo(currentFile).fileName()),
          font(colortohtml(options.FontColor).toUtf8()), line1(colortohtml(options.Line1Color).toUtf8()),
          line2(colortohtml(options.Line2Color).toUtf8()), window(colortohtml(colors::clBtnFace).toUtf8()),
          headerRow(headerRow)
    {
    }
    // The opening of a non-empty cell's line depends only on its column.
    void setWidths(const std::vector<int> &widths)
    {
        // Must run before rows, with at least as many widths as rows is given columns, because
        // rows indexes cellOpen unchecked. A width of 64 gives "width: 114px"; the sum is made in
        // 64 bits so that a width near INT_MAX cannot overflow.
        cellOpen.resize(widths.size());
        for (std::size_t c = 0; c < widths.size(); ++c) {
            cellOpen[c] = kCellHeight + QByteArrayLiteral(" width: ") + QByteArray::number(qint64(widths[c]) + 50)
                + QByteArrayLiteral("px;\">");
        }
    }

    void head(ChunkWriter &out) const
    {
        out.appendLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                          "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
                          "<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n"
                          "<head>\r\n"
                          "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n"
                          "<title>Varnelo v" VARNELO_VERSION " export: ");
        markuptext::appendText(out, name);
        out.appendLiteral("</title>\r\n"
                          "<style type=\"text/css\">\r\n"
                          "<!--\r\n"
                          "body{font-family: Verdana, Arial, Helvetica, sans-serif;font-size: 12px;color: ");
        out.append(font);
        out.appendLiteral(";}\r\n"
                          "a,a:hover {text-decoration: underline; color: ");
        out.append(font);
        out.appendLiteral(";}\r\n"
                          ".center {margin: auto;text-align: left; background: ");
        out.append(window);
        out.appendLiteral("; border: 1px solid #eee;}\r\n"
                          ".bg1 {background: ");
        out.append(line1);
        out.appendLiteral(";}\r\n"
                          ".bg1:hover {background: #eee;}\r\n"
                          ".bg2 {background: ");
        out.append(line2);
        out.appendLiteral(";}\r\n"
                          ".bg2:hover {background: #eee;}\r\n"
                          ".fix {background: #c0c0c0;}\r\n"
                          "-->\r\n"
                          "</style>\r\n"
                          "</head>\r\n"
                          "<body>\r\n"
                          "<div style=\"text-align: center; font-size: 15px;\"><strong>");
        markuptext::appendText(out, name);
        out.appendLiteral("</strong></div>\r\n"
                          "<div style=\"text-align: center;\">\r\n"
                          " <table class=\"center\" cellpadding=\"1\" cellspacing=\"1\">\r\n");
    }

    // The grid's rows, the first of them the page's row `first`; false once
    // a write has failed.
    bool rows(ChunkWriter &out, const StringGrid &grid, int cols, std::uint64_t first) const
    {
        std::vector<QByteArrayView> cells;
        for (int r = 0; r < grid.RowCount(); ++r) {
            // The class follows the row's place on the page, not in this grid: a piece whose first
            // row is page row 3 starts with bg2. Only page row 0 can be the header, so later
            // pieces never repeat it.
            const std::uint64_t row = first + static_cast<std::uint64_t>(r);
            if (row % 2 == 1)
                out.appendLiteral("  <tr class=\"bg2\">\r\n");
            else if (row == 0 && headerRow)
                out.appendLiteral("  <tr class=\"fix\">\r\n");
            else
                out.appendLiteral("  <tr class=\"bg1\">\r\n");
            grid.rowViews(r, cols, cells);
            for (int c = 0; c < cols; ++c) {
                const QByteArrayView text = cells[c];
                // An empty cell gets the height but no width, so it needs nothing from cellOpen.
                if (text.isEmpty()) {
                    out.appendLiteral(kCellHeight);
                    out.appendLiteral("\"></td>\r\n");
                } else {
                    out.append(cellOpen[c]);
                    markuptext::appendCell(out, text);
                    out.appendLiteral("</td>\r\n");
                }
            }
            out.appendLiteral("  </tr>\r\n");
            // Flushing between rows keeps the buffer from growing with the table; a single row may
            // still exceed a chunk.
            if (!out.flushIfFull())
                return false;
        }
        return true;
    }

    void tail(ChunkWriter &out) const
    {
        out.appendLiteral("  </table>\r\n"
                          "<br />\r\n"
                          "<br />\r\n"
                          "<div style=\"text-align: center;\">Created <strong>Varnelo v" VARNELO_VERSION
                          "</strong> by: <a href=\"");
        markuptext::appendCell(out, maker::WebAddress);
        out.appendLiteral("\">Quennet - ");
        markuptext::appendCell(out, maker::CreditText);
        out.appendLiteral("</a></div>\r\n"
                          "</div>\r\n"
                          "</body>\r\n"
                          "</html>\r\n");
    }

private:
    QString name;
    QByteArray font;
    QByteArray line1;
    QByteArray line2;
    QByteArray window;
    bool headerRow;
    std::vector<QByteArray> cellOpen;
};

} // namespace

Result<void> gridtohtml(const StringGrid &grid, const QString &FileName, const HtmlExportOptions &options)
{
    const int cols = grid.ColCount();
    // The first row is styled as a header only when the grid has exactly one fixed row.
    HtmlPage page(options.CurrentFile, options, grid.FixedRows() == 1);
    std::vector<int> widths(static_cast<std::size_t>(cols));
    for (int c = 0; c < cols; ++c)
        widths[static_cast<std::size_t>(c)] = grid.ColWidths(c);
    page.setWidths(widths);
    return fileio::writeFileAtomic(FileName, [&](QIODevice &device) -> Result<void> {
        // Must be made before the first row is read, or a failure during the export would already
        // be part of the state it compares with.
        const FileReads reads(grid);
        ChunkWriter out(device);
        page.head(out);
        if (!page.rows(out, grid, cols, 0))
            return out.finish();
        page.tail(out);
        // Asked once all rows have been read; returning the failure from here makes the atomic
        // write fail, so a page with rows left empty does not replace the previous file.
        if (Result<void> read = reads.check(FileName); !read)
            return read;
        return out.finish();
    });
}

Result<void> streamtohtml(CsvStream &stream, const QString &FileName, const HtmlExportOptions &options)
{
    // The stream is gone through twice: this pass finds the column count and widths, which must be
    // known before the first row is written, and forEachPiece below delivers the rows.
    const Result<CsvStream::Shape> shape = stream.measure();
    if (!shape)
        return shape.failed();
    // The columns as the grid would show the whole table: the reader's width
    // rule over the default width; an empty table shows one empty cell.
    const int cols = std::max(shape->maxFields, 1);
    std::vector<int> widths(static_cast<std::size_t>(cols), StringGrid::DefaultColWidth);
    for (std::size_t c = 0; c < widths.size() && c < shape->colMaxChars.size(); ++c) {
        // A column whose longest text has 20 characters asks for 5 * 21 + 5 = 110 pixels. The
        // default width is the lower bound, and the 64-bit value is capped at INT_MAX before it is
        // narrowed.
        const std::int64_t asked = 5 * (shape->colMaxChars[c] + 1) + 5;
        if (asked > widths[c])
            widths[c] = static_cast<int>(std::min<std::int64_t>(asked, INT_MAX));
    }
    HtmlPage page(options.CurrentFile, options, false);
    page.setWidths(widths);
    return fileio::writeFileAtomic(FileName, [&](QIODevice &device) -> Result<void> {
        ChunkWriter out(device);
        page.head(out);
        if (shape->rows == 0) {
            StringGrid empty;
            empty.setColCount(1);
            empty.setRowCount(1);
            if (!page.rows(out, empty, 1, 0))
                return out.finish();
        }
        std::uint64_t row = 0;
        bool written = true;
        StringGrid grid;
        // Every piece is written with the whole table's column count, and row advances by the
        // piece's rows. The returned flag is also kept in written, so that the tail is left out
        // after a failed write.
        const Result<void> read = stream.forEachPiece(grid, [&](const StringGrid &piece) {
            written = page.rows(out, piece, cols, row);
            row += static_cast<std::uint64_t>(piece.RowCount());
            return written;
        });
        // The reader's failure is returned ahead of any result from the writer.
        if (!read)
            return read.failed();
        if (written)
            page.tail(out);
        return out.finish();
    });
}
