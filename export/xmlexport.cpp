#include "export/xmlexport.h"

#include "export/chunkwriter.h"
#include "export/markuptext.h"
#include "table/fileio.h"
#include "table/stringgrid.h"

#include <QIODevice>
#include <QLocale>

QString gridtoxml(const StringGrid &grid, const QString &FileName, QDate date)
{
    const int cols = grid.ColCount();
    const int rows = grid.RowCount();
    const QByteArray dateText = QLocale::system().toString(date, QLocale::ShortFormat).toUtf8();

    return fileio::writeFileAtomic(FileName, [&](QIODevice &device, QString *error) {
        ChunkWriter writer(device);
        QByteArray &out = writer.buffer();
        out.append("<?xml version=\"1.0\" standalone=\"yes\"?>\r\n");
        out.append("<!-- Creator: Varnelo v2.2 ");
        out.append(dateText);
        out.append(" -->\r\n<Grid cols=\"");
        appendDecimal(out, cols);
        out.append("\" rows=\"");
        appendDecimal(out, rows);
        out.append("\">\r\n");

        QByteArray cellStart;
        for (int c = 0; c < cols; ++c) {
            cellStart = " <Cell col=\"";
            appendDecimal(cellStart, qint64(c) + 1);
            cellStart.append("\" row=\"");
            for (int r = 0; r < rows; ++r) {
                out.append(cellStart);
                appendDecimal(out, qint64(r) + 1);
                const QByteArrayView text = grid.cellView(c, r);
                if (text.isEmpty()) {
                    out.append("\" />\r\n");
                } else {
                    out.append("\">");
                    markuptext::appendCell(out, text);
                    out.append("</Cell>\r\n");
                }
                if (!writer.flushIfFull())
                    return writer.finish(error);
            }
        }
        out.append("</Grid>\r\n");
        return writer.finish(error);
    });
}
