#include "ui/tabledocument.h"

#include "table/csvfile.h"

TableDocument::TableDocument(QObject *parent) : QObject(parent)
{
}

TableDocument::~TableDocument() = default;

void TableDocument::setFound(bool found)
{
    if (m_found == found)
        return;
    m_found = found;
    emit foundChanged(m_found);
}

void TableDocument::setCell(int col, int row, const QByteArray &text)
{
    m_grid.setCells(col, row, text);
}

void TableDocument::setColCount(int n)
{
    m_grid.setColCount(n);
}

void TableDocument::setRowCount(int n)
{
    m_grid.setRowCount(n);
}

void TableDocument::deleteRow(int row)
{
    m_grid.deleteRowShift(row);
}

void TableDocument::reorderRows(const std::vector<int> &order)
{
    m_grid.permuteRows(m_grid.FixedRows(), order);
}

bool TableDocument::load(const QString &path, LoadedFile loaded)
{
    m_currentFile = path;
    m_separator = loaded.separator;
    m_encoding = loaded.encoding;
    m_lineEnd = loaded.lineEnd;
    return csvtogrid(m_grid, std::move(loaded.table));
}

void TableDocument::reset()
{
    m_currentFile.clear();
    m_encoding = TextEncoding();
    m_lineEnd = LineEnd::CrLf;
    resetTable(m_grid);
}
