/*
 * Walks the grid column by column and streams it as markup through a ChunkWriter into the device
 * that writeFileAtomic hands to the callback. ColumnBands supplies the bytes of each cell and
 * markuptext writes them as element content. The FileReads object is made before the first cell is
 * read and asked after the last one, and the Result the callback returns decides the outcome of
 * the export.
 */
#include "export/xmlexport.h"

#include "base/fileio.h"
#include "base/version.h"
#include "export/chunkwriter.h"
#include "export/columnbands.h"
#include "export/filereads.h"
#include "export/markuptext.h"
#include "table/stringgrid.h"

#include <QIODevice>
#include <QLocale>

Result<void> gridtoxml(const StringGrid &grid, const QString &FileName, QDate date)
{
    const int cols = grid.ColCount();
    const int rows = grid.RowCount();
    const QByteArray dateText = QLocale::system().toString(date, QLocale::ShortFormat).toUtf8();

    return fileio::writeFileAtomic(FileName, [&](QIODevice &device) -> Result<void> {
        const FileReads reads(grid);
        ChunkWriter out(device);
        ColumnBands bands(grid);
        out.appendLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>\r\n"
                          "<!-- Creator: Varnelo v" VARNELO_VERSION " ");
        out.append(dateText);
        out.appendLiteral(" -->\r\n<Grid cols=\"");
        out.appendDecimal(cols);
        out.appendLiteral("\" rows=\"");
        out.appendDecimal(rows);
        out.appendLiteral("\">\r\n");

        for (int c = 0; c < cols; ++c) {
            for (int r = 0; r < rows; ++r) {
                out.appendLiteral(" <Cell col=\"");
                // Widened before the 1 is added, so the sum cannot overflow an int; c = 0 is
                // written as col="1".
                out.appendDecimal(qint64(c) + 1);
                out.appendLiteral("\" row=\"");
                out.appendDecimal(qint64(r) + 1);
                const QByteArrayView text = bands.cell(c, r);
                if (text.isEmpty()) {
                    out.appendLiteral("\" />\r\n");
                } else {
                    out.appendLiteral("\">");
                    markuptext::appendCell(out, text);
                    out.appendLiteral("</Cell>\r\n");
                }
                // Asked after every cell. A false leaves both loops at once, without the closing
                // tag, and finish() supplies the result.
                if (!out.flushIfFull())
                    return out.finish();
            }
        }
        out.appendLiteral("</Grid>\r\n");
        // Has to follow the last bands.cell() call, so that it covers every read; its error is
        // returned in place of finish()'s result.
        if (Result<void> read = reads.check(FileName); !read)
            return read;
        return out.finish();
    });
}
