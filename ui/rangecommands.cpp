// The range commands of the main window: select all, copy and paste of a
// range, clearing cells, and rows and columns inserted or deleted where the
// cursor is.
#include "ui/Unit1.h"

#include "base/textcodec.h"
#include "table/rangetext.h"
#include "table/rowfilter.h"
#include "ui/gridview.h"
#include "ui/memorycheck.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <memory>

namespace {

// The view's selection as one rectangle of shown rows and columns.
struct ViewRange {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int cols() const { return right - left + 1; }
    int rows() const { return bottom - top + 1; }
    bool single() const { return left == right && top == bottom; }
};

ViewRange selectedRange(const GridView &view, const RowFilter &filter, const StringGrid &grid)
{
    const QRect area = view.selectedArea();
    // The current cell is a document row; under a row filter its shown row differs.
    const int current = std::max(filter.viewRow(grid.Row()), 0);
    ViewRange range = area.isValid() ? ViewRange{area.left(), area.top(), area.right(), area.bottom()}
                                     : ViewRange{grid.Col(), current, grid.Col(), current};
    // The header row cannot be selected, only swept over (Select All): it is
    // in the range only when the range lies in it alone, so that no command
    // clears, deletes or overwrites it by the way.
    if (grid.FixedRows() == 1 && range.top == 0 && range.bottom > 0)
        range.top = 1;
    return range;
}

// The document rows of shown rows from..to. A row past the last shown one
// is a row past the document's last one, so a paste can grow the table.
std::vector<int> documentRows(const RowFilter &filter, const StringGrid &grid, int from, int to)
{
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(std::max(to - from + 1, 0)));
    const int shown = filter.viewRowCount(grid.RowCount());
    for (int r = from; r <= to; ++r)
        rows.push_back(r < shown ? filter.documentRow(r) : grid.RowCount() + (r - shown));
    return rows;
}

// What the editor's single-cell Copy also leaves on the clipboard: the
// cell's bytes, pasted back unchanged.
const QString CellMimeType = QStringLiteral("application/x-varnelo-cell");

} // namespace

const QString &TForm1::cellMimeType()
{
    return CellMimeType;
}

void TForm1::SelectAll1Click()
{
    StringGrid1->finishEdit();
    StringGrid1->selectAll();
}

void TForm1::Copy1Click()
{
    // What is typed into the open editor already belongs to the cell.
    StringGrid1->commitEdit();
    const StringGrid &grid = m_document->grid();
    const ViewRange range = selectedRange(*StringGrid1, m_document->rowFilter(), grid);
    auto mime = std::make_unique<QMimeData>();
    if (range.single()) {
        const int row = m_document->rowFilter().documentRow(range.top);
        const QByteArrayView cell = grid.cellView(range.left, row);
        if (memorycheck::refuse(memorycheck::copyCellNeed(std::uint64_t(cell.size())), *m_prompter,
                                state.language.Texts))
            return;
        mime->setText(textcodec::decodeCell(cell));
        mime->setData(CellMimeType, cell.toByteArray());
    } else {
        const std::vector<int> rows = documentRows(m_document->rowFilter(), grid, range.top, range.bottom);
        const memorycheck::TextSize size = memorycheck::textSize(grid, m_document->rowFilter(), range.left, range.cols(),
                                                                 range.top, range.bottom + 1);
        if (memorycheck::refuse(memorycheck::copyRangeNeed(size), *m_prompter, state.language.Texts))
            return;
        mime->setText(QString::fromUtf8(rangetext::copy(grid, range.left, range.cols(), rows, '\t')));
        mime->setData(QStringLiteral("text/csv"), rangetext::copy(grid, range.left, range.cols(), rows,
                                                                  m_document->Separator()));
    }
    QGuiApplication::clipboard()->setMimeData(mime.release());
}

void TForm1::Paste1Click()
{
    const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
    if (!clip || (!clip->hasText() && !clip->hasFormat(CellMimeType)))
        return;
    StringGrid1->finishEdit();
    const StringGrid &grid = m_document->grid();
    const RowFilter &filter = m_document->rowFilter();
    const ViewRange range = selectedRange(*StringGrid1, m_document->rowFilter(), grid);
    const int col = range.left;
    const int row = range.top;
    // One value pasted over a selected range fills all of it, as one step.
    const auto pasteValue = [&](const QByteArray &cell) {
        if (range.single()) {
            m_document->setCell(col, filter.documentRow(row), cell, u"steppaste");
            return;
        }
        std::vector<int> rows = documentRows(filter, grid, range.top, range.bottom);
        std::vector<QByteArray> texts(rows.size() * std::size_t(range.cols()), cell);
        m_document->setRange(col, range.cols(), std::move(rows), std::move(texts), u"steppaste");
    };
    if (clip->hasFormat(CellMimeType)) {
        pasteValue(clip->data(CellMimeType));
        return;
    }
    const QString text = clip->text();
    if (memorycheck::refuse(memorycheck::pasteNeed(text), *m_prompter, state.language.Texts))
        return;
    const QByteArray bytes = text.toUtf8();
    if (!rangetext::isRange(bytes)) {
        pasteValue(textcodec::encodeTyped(text));
        return;
    }
    rangetext::Block block = rangetext::decode(bytes, '\t');
    if (block.rows == 0 || block.cols == 0)
        return;
    std::vector<int> rows = documentRows(filter, grid, row, row + block.rows - 1);
    const int growRows = *std::max_element(rows.begin(), rows.end()) + 1;
    m_document->setRange(col, block.cols, std::move(rows), std::move(block.cells), u"steppaste", col + block.cols,
                        growRows);
}

void TForm1::Clear1Click()
{
    // Only while the grid itself has the focus: in the editor the keys edit.
    if (StringGrid1->isEditing())
        return;
    const StringGrid &grid = m_document->grid();
    const ViewRange range = selectedRange(*StringGrid1, m_document->rowFilter(), grid);
    const memorycheck::TextSize size = memorycheck::textSize(grid, m_document->rowFilter(), range.left, range.cols(),
                                                             range.top, range.bottom + 1);
    if (memorycheck::refuse(memorycheck::clearNeed(size), *m_prompter, state.language.Texts))
        return;
    std::vector<int> rows = documentRows(m_document->rowFilter(), grid, range.top,
                                         range.bottom);
    m_document->setRange(range.left, range.cols(), std::move(rows), {}, u"stepclear");
}

void TForm1::InsertRowAbove1Click()
{
    StringGrid1->finishEdit();
    const ViewRange range = selectedRange(*StringGrid1, m_document->rowFilter(), m_document->grid());
    m_document->insertRows(m_document->rowFilter().documentRow(range.top), 1, u"stepinsertrow");
}

void TForm1::InsertRowBelow1Click()
{
    StringGrid1->finishEdit();
    const ViewRange range = selectedRange(*StringGrid1, m_document->rowFilter(), m_document->grid());
    m_document->insertRows(m_document->rowFilter().documentRow(range.bottom) + 1, 1, u"stepinsertrow");
}

void TForm1::InsertColLeft1Click()
{
    StringGrid1->finishEdit();
    const ViewRange range = selectedRange(*StringGrid1, m_document->rowFilter(), m_document->grid());
    m_document->insertCols(range.left, 1, u"stepinsertcol");
}

void TForm1::InsertColRight1Click()
{
    StringGrid1->finishEdit();
    const ViewRange range = selectedRange(*StringGrid1, m_document->rowFilter(), m_document->grid());
    m_document->insertCols(range.right + 1, 1, u"stepinsertcol");
}

void TForm1::DeleteRows1Click()
{
    StringGrid1->finishEdit();
    const StringGrid &grid = m_document->grid();
    const ViewRange range = selectedRange(*StringGrid1, m_document->rowFilter(), grid);
    std::vector<int> rows = documentRows(m_document->rowFilter(), grid, range.top,
                                         range.bottom);
    std::sort(rows.begin(), rows.end());
    m_document->removeRows(std::move(rows), u"stepdeleterows");
    m_document->keepCurrentRowVisible();
}

void TForm1::DeleteCols1Click()
{
    StringGrid1->finishEdit();
    const ViewRange range = selectedRange(*StringGrid1, m_document->rowFilter(), m_document->grid());
    m_document->removeCols(range.left, range.cols(), u"stepdeletecols");
}
