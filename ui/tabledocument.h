#pragma once

#include "base/textencoding.h"
#include "table/csvfile.h"
#include "table/stringgrid.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <vector>

struct LoadedFile;

// The window's one document: the table (StringGrid), the file it belongs to
// (CurrentFile), that file's separator (Separator) and the mark of the cell
// that Find located (Found).
//
// The commands change cells, the extent and the order of rows through the
// operations here, never on the grid itself, so that every change of the
// table passes the document. The current cell, the column widths and the
// header row are the view's and are set on the grid directly. Views learn of
// every change from the grid's signals.
class TableDocument final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TableDocument)

public:
    explicit TableDocument(QObject *parent = nullptr);
    ~TableDocument() override;

    const StringGrid &grid() const { return m_grid; }
    StringGrid &grid() { return m_grid; }

    const QString &CurrentFile() const { return m_currentFile; }
    void setCurrentFile(const QString &path) { m_currentFile = path; }
    char Separator() const { return m_separator; }
    void setSeparator(char separator) { m_separator = separator; }
    // The file's encoding and the line end of lines written anew; a save keeps
    // both (UTF-8 and CR LF for a new table).
    const TextEncoding &encoding() const { return m_encoding; }
    void setEncoding(const TextEncoding &encoding) { m_encoding = encoding; }
    LineEnd lineEnd() const { return m_lineEnd; }
    void setLineEnd(LineEnd lineEnd) { m_lineEnd = lineEnd; }
    CsvFormat format() const { return {m_separator, m_encoding, m_lineEnd}; }

    bool Found() const { return m_found; }
    // Raises foundChanged when the mark comes or goes.
    void setFound(bool found);

    void setCell(int col, int row, const QByteArray &text);
    // Columns and rows come and go at the end; text beyond the extent stays
    // stored and comes back with it.
    void setColCount(int n);
    void setRowCount(int n);
    // Delete Selected Line (the grid's rule for two rows or fewer included).
    void deleteRow(int row);
    // Puts the rows below the header row into order (old position relative to
    // the first of them, for each new position), as sortOrder gives it.
    void reorderRows(const std::vector<int> &order);

    // Puts a file that was read into the table; path becomes CurrentFile and
    // the file's separator Separator. A file without lines leaves the table
    // as it was and returns false; it still becomes the current file.
    bool load(const QString &path, LoadedFile loaded);
    // New: the empty table of the start extent without a header row, and no file.
    void reset();

signals:
    // The cells must be repainted: the mark came or went.
    void foundChanged(bool Found);

private:
    StringGrid m_grid;
    QString m_currentFile;
    char m_separator = ',';
    TextEncoding m_encoding;
    LineEnd m_lineEnd = LineEnd::CrLf;
    bool m_found = false;
};
