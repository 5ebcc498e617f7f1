/*
 * Counts the selected cells piece by piece from a zero-interval timer and puts the result in a
 * status bar label. Signals from the selection and the table do no counting; they set m_dirty and
 * start the timer. The next countSlice then takes the area afresh, and later ones continue from
 * m_next until the last row is merged and show() writes the label.
 */
#include "ui/selectionfigures.h"

#include "table/stringgrid.h"
#include "ui/gridview.h"
#include "ui/tabledocument.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace {

// About a millisecond of reading between two looks at the window's events.
constexpr long long CellsPerSlice = 60'000;

// A double carries 15 significant decimal digits reliably, so 0.1 + 0.2 is shown as 0.3 and not
// with its rounding tail.
QString number(double value)
{
    return QLocale().toString(value, 'g', 15);
}

} // namespace

SelectionFigures::SelectionFigures(GridView *grid, const TableDocument &document, QStatusBar *statusBar,
                                   std::function<QString(QStringView)> text)
    : QObject(statusBar), m_grid(grid), m_document(document), m_statusBar(statusBar), m_text(std::move(text))
{
    m_label = new QLabel(statusBar);
    m_label->setObjectName(QStringLiteral("FiguresPanel"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->hide();
    statusBar->addWidget(m_label);
    m_slices = new QTimer(this);
    // An interval of 0 fires each time the event loop has handled its waiting events, which lets
    // input in between two slices.
    m_slices->setInterval(0);
    connect(m_slices, &QTimer::timeout, this, &SelectionFigures::countSlice);

    // Only this signal is checked for an unchanged area. The others can mean new contents in the
    // same area, so they restart the count directly.
    connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SelectionFigures::selectionMoved);
    connect(grid, &GridView::selectionAreaChanged, this, &SelectionFigures::restart);
    connect(grid->model(), &QAbstractItemModel::modelReset, this, &SelectionFigures::restart);
    const StringGrid &cells = document.grid();
    connect(&cells, &StringGrid::cellChanged, this, &SelectionFigures::restart);
    connect(&cells, &StringGrid::extentChanged, this, &SelectionFigures::restart);
    connect(&cells, &StringGrid::contentReset, this, &SelectionFigures::restart);
    connect(&cells, &StringGrid::fixedRowsChanged, this, &SelectionFigures::restart);
}

void SelectionFigures::selectionMoved()
{
    // The grid's window of rows moving reports a new selection of the same cells.
    QRect area = m_grid->selectedArea();
    const StringGrid &cells = m_document.grid();
    // Leaves out the header row when the selection reaches below it: rows 0 to 9 become 1 to 9.
    // countSlice trims the same way, and the two must agree or the comparison with m_area would
    // fail for an unchanged selection.
    if (cells.FixedRows() == 1 && area.isValid() && area.top() == 0 && area.bottom() > 0)
        area.setTop(1);
    if (area == m_area && (m_area.isValid() || !m_label->isVisible()))
        return;
    restart();
}

void SelectionFigures::restart()
{
    // Counted from the event loop: a command that changes many cells one
    // by one starts the count once, not once a cell.
    m_dirty = true;
    if (!m_slices->isActive())
        m_slices->start();
}

void SelectionFigures::countSlice()
{
    if (m_dirty) {
        m_dirty = false;
        m_stats = {};
        QRect area = m_grid->selectedArea();
        const StringGrid &cells = m_document.grid();
        if (cells.FixedRows() == 1 && area.isValid() && area.top() == 0 && area.bottom() > 0)
            area.setTop(1);
        // One cell gets no figures, and neither does a header cell with a single cell under it,
        // since trimming leaves one. The empty m_area makes done() true.
        if (!area.isValid() || (area.width() == 1 && area.height() == 1)) {
            m_area = QRect();
            m_slices->stop();
            m_label->hide();
            return;
        }
        m_area = area;
        m_next = area.top();
    }
    // Whole rows are read, at least one even if a row is wider than the slice. With 8 columns a
    // slice is 7500 rows, so rows 1 to 10000 take two: 1 to 7500 and 7501 to 10000. The sum is
    // formed in long long so that it cannot overflow before it is capped at the area's last row.
    const long long rowsPerSlice = std::max<long long>(1, CellsPerSlice / m_area.width());
    const int last = int(std::min<long long>(m_area.bottom(), m_next + rowsPerSlice - 1));
    m_stats.merge(selectionStats(m_document.grid(), m_document.rowFilter(), m_area.left(), m_next,
                                 m_area.right(), last));
    m_next = last + 1;
    if (done()) {
        m_slices->stop();
        show();
    }
}

void SelectionFigures::show()
{
    if (!m_area.isValid())
        return;
    const auto figure = [this](QStringView key, const QString &value) {
        return m_text(key) + QStringLiteral(": ") + value;
    };
    QString text = figure(u"figcount", QLocale().toString(m_stats.count));
    // Without any numbers only the count is shown, as there is no average, minimum or maximum to
    // give.
    if (m_stats.count > 0) {
        text += QStringLiteral("  ") + figure(u"figsum", number(m_stats.sum)) + QStringLiteral("  ")
                + figure(u"figaverage", number(m_stats.average()));
        const QString wide = text + QStringLiteral("  ") + figure(u"figmin", number(m_stats.min))
                             + QStringLiteral("  ") + figure(u"figmax", number(m_stats.max));
        // Min and Max only where they leave the other panels their room.
        if (m_label->fontMetrics().horizontalAdvance(wide) <= m_statusBar->width() / 3)
            text = wide;
    }
    m_label->setText(text);
    m_label->show();
}

// While a count is running nothing needs doing: show() asks for the texts when it ends and gets
// the new language then.
void SelectionFigures::refresh()
{
    if (done())
        show();
}
