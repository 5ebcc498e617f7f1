#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QTableView;
class QMouseEvent;
class QWidget;

// Lets the user drag a column's right border with the mouse, in a table view
// that shows no header. Installed on the view's viewport; a press near a
// border starts a drag and is not passed on, every other event is.
class ColumnSizer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColumnSizer)

public:
    // setWidth(col, width) is called while dragging; it owns the width (the
    // view follows from there).
    ColumnSizer(QTableView *view, std::function<void(int, int)> setWidth);

    // Half the width of the band around a border that grabs the mouse.
    static constexpr int GripHalfWidth = 3;
    static constexpr int MinimumWidth = 2;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The column whose right border lies under x, or -1.
    int borderAt(int x) const;

    QTableView *m_view;
    // The view's viewport, kept apart: while the view is torn down its
    // children still get events, and the view may no longer be asked for it.
    QPointer<QWidget> m_viewport;
    std::function<void(int, int)> m_setWidth;
    int m_dragColumn = -1;
    bool m_cursorSet = false;
};
