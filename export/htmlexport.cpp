#include "export/htmlexport.h"

#include "base/fileio.h"
#include "base/maker.h"
#include "base/version.h"
#include "export/chunkwriter.h"
#include "export/markuptext.h"
#include "table/stringgrid.h"

#include <QFileInfo>
#include <QIODevice>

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
        text = QLatin1Char('#') + digits.mid(4, 2) + digits.mid(2, 2) + digits.mid(0, 2);
    }
    if (text.startsWith(QLatin1String("cl")))
        text.remove(QLatin1String("cl"), Qt::CaseSensitive);
    for (QChar &ch : text) {
        if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
            ch = QChar(ch.unicode() + ('a' - 'A'));
    }
    return text;
}

Result<void> gridtohtml(const StringGrid &grid, const QString &FileName, const HtmlExportOptions &options)
{
    const int cols = grid.ColCount();
    const int rows = grid.RowCount();
    const bool headerRow = grid.FixedRows() == 1;

    const QString name = options.CurrentFile.isEmpty() ? QString() : QFileInfo(options.CurrentFile).fileName();
    const QByteArray font = colortohtml(options.FontColor).toUtf8();
    const QByteArray line1 = colortohtml(options.Line1Color).toUtf8();
    const QByteArray line2 = colortohtml(options.Line2Color).toUtf8();
    const QByteArray window = colortohtml(colors::clBtnFace).toUtf8();

    // The opening of a non-empty cell's line depends only on its column.
    std::vector<QByteArray> cellOpen(cols);
    for (int c = 0; c < cols; ++c) {
        cellOpen[c] = kCellHeight + QByteArrayLiteral(" width: ")
            + QByteArray::number(qint64(grid.ColWidths(c)) + 50) + QByteArrayLiteral("px;\">");
    }

    return fileio::writeFileAtomic(FileName, [&](QIODevice &device) {
        ChunkWriter out(device);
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

        std::vector<QByteArrayView> cells;
        for (int r = 0; r < rows; ++r) {
            if (r % 2 == 1)
                out.appendLiteral("  <tr class=\"bg2\">\r\n");
            else if (r == 0 && headerRow)
                out.appendLiteral("  <tr class=\"fix\">\r\n");
            else
                out.appendLiteral("  <tr class=\"bg1\">\r\n");
            grid.rowViews(r, cols, cells);
            for (int c = 0; c < cols; ++c) {
                const QByteArrayView text = cells[c];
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
            if (!out.flushIfFull())
                return out.finish();
        }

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
        return out.finish();
    });
}
