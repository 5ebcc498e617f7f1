// How the grid is drawn and fitted: the position panel, column fitting,
// Autoresize, the header row (Label) and the cell hint.
#include "ui/Unit1.h"

#include "ui/cellpreview.h"
#include "ui/gridview.h"

#include <QAction>
#include <QToolTip>

namespace {

// The last column leaves room for the vertical scroll bar.
constexpr int LastColumnAllowance = 25;

} // namespace

void TForm1::StringGrid1DrawCell(int /*ACol*/, int /*ARow*/)
{
    // X is the row and Y the column here, both counted from 1.
    const StringGrid &grid = m_document->grid();
    setPanel(PositionPanel, QStringLiteral("X:%1  Y:%2").arg(grid.Row() + 1).arg(grid.Col() + 1));
}

void TForm1::Resized()
{
    if (!isChecked(u"Autoresize1"))
        return;
    StringGrid &grid = m_document->grid();
    const int count = grid.ColCount();
    // The row numbers take their column out of the width the cells share.
    const int w = (StringGrid1->width() - StringGrid1->rowHeaderWidth()) / count;
    for (int i = 0; i < count; ++i)
        grid.setColWidths(i, w);
    // No lower bound: a width of 0 or less hides the column.
    grid.setColWidths(count - 1, w - LastColumnAllowance);
}

void TForm1::Autoresize1Click()
{
    if (isChecked(u"Autoresize1")) {
        setChecked(u"Autoresize1", false);
        return;
    }
    setChecked(u"Autoresize1", true);
    Resized();
}

void TForm1::Label1Click()
{
    if (m_document->grid().RowCount() == 1)
        return;
    setChecked(u"Label1", !isChecked(u"Label1"));
    StringGrid &grid = m_document->grid();
    grid.setFixedRows(isChecked(u"Label1") ? 1 : 0);
    // The header row takes no typing and shows no current cell.
    if (grid.FixedRows() == 1 && grid.Row() == 0)
        grid.setRow(1);
}

void TForm1::StringGrid1MouseMove(int X, int Y)
{
    cellhint(X, Y);
}

void TForm1::cellhint(int X, int Y)
{
    const QPoint cell = StringGrid1->MouseToCell(QPoint(X, Y));
    const int ACol = cell.x();
    const int ARow = cell.y();
    // Outside every cell the hint keeps the last cell's text.
    if (ACol != -1 && ARow != -1)
        StringGrid1->setHint(cellpreview::text(m_document->grid().cellView(ACol, ARow)));
    if (ACol != state.HintCol || ARow != state.HintRow) {
        // A hint on screen belongs to the cell the mouse left; the next
        // pause shows the new one.
        QToolTip::hideText();
        state.HintCol = ACol;
        state.HintRow = ARow;
    }
}
