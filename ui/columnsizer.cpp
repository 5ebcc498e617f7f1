/*
 * Turns mouse events on a table's viewport into column resizing: a left press near a border stores
 * the column in m_dragColumn, each move then sends a new width through m_setWidth, and a release
 * puts -1 back. Between drags, moves just switch the split cursor, and m_cursorSet remembers
 * whether it shows.
 */
#include "ui/columnsizer.h"

#include <QMouseEvent>
#include <QTableView>

#include <algorithm>
#include <cstdlib>

ColumnSizer::ColumnSizer(QTableView *view, std::function<void(int, int)> setWidth)
    : QObject(view), m_view(view), m_viewport(view->viewport()), m_setWidth(std::move(setWidth))
{
    view->viewport()->installEventFilter(this);
    // Without tracking, Qt sends moves only while a button is held, and the cursor could not
    // change on hover.
    view->viewport()->setMouseTracking(true);
}

int ColumnSizer::borderAt(int x) const
{
    // Only the column under x and the visible one left of it can have their
    // right border there.
    const int hit = m_view->columnAt(x);
    // Right of the last column columnAt gives -1, so the search starts at the last one.
    int c = hit < 0 ? m_view->model()->columnCount() - 1 : hit;
    for (int tried = 0; c >= 0 && tried < 2; --c) {
        if (m_view->isColumnHidden(c))
            continue;
        ++tried;
        // A column at 100 that is 50 wide has its border at 150 and answers for x from 147 to 153.
        const int right = m_view->columnViewportPosition(c) + m_view->columnWidth(c);
        if (std::abs(x - right) <= GripHalfWidth)
            return c;
    }
    return -1;
}

bool ColumnSizer::eventFilter(QObject *watched, QEvent *event)
{
    // Only mouse events reach the view; the events of a teardown (hide,
    // leave, destroy) must not, as the view is already half gone then.
    if (watched != m_viewport)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (!m_view->model())
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_dragColumn = borderAt(mouse->position().toPoint().x());
        return m_dragColumn >= 0;
    }
    case QEvent::MouseMove: {
        if (!m_view->model())
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        const int x = mouse->position().toPoint().x();
        if (m_dragColumn >= 0) {
            const int left = m_view->columnViewportPosition(m_dragColumn);
            // With the column's left at 100, x = 160 gives 60, while x = 90 gives -10, raised to
            // 2.
            m_setWidth(m_dragColumn, std::max(x - left, MinimumWidth));
            return true;
        }
        const bool overBorder = mouse->buttons() == Qt::NoButton && borderAt(x) >= 0;
        if (overBorder != m_cursorSet) {
            if (overBorder)
                m_viewport->setCursor(Qt::SplitHCursor);
            else
                m_viewport->unsetCursor();
            m_cursorSet = overBorder;
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (m_dragColumn >= 0) {
            m_dragColumn = -1;
            return true;
        }
        return false;
    case QEvent::Leave:
        // A drag that leaves the viewport keeps its cursor.
        if (m_cursorSet && m_dragColumn < 0) {
            m_viewport->unsetCursor();
            m_cursorSet = false;
        }
        return false;
    default:
        return false;
    }
}
