/*
 * Works out window positions from outer-frame rectangles. placeOnScreen() takes the screen areas
 * as an argument, and screenAreas() can supply the live ones. It picks one screen first, then fits
 * the size and lastly the position, since the limits for the position depend on the final size.
 */
#include "ui/windowplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdint>

namespace {

std::int64_t overlap(const QRect &a, const QRect &b)
{
    const QRect common = a.intersected(b);
    // Widened before multiplying, so a large area does not overflow int.
    return common.isEmpty() ? 0 : std::int64_t(common.width()) * common.height();
}

// The squared distance from a point to the nearest point of area.
std::int64_t distanceTo(const QPoint &point, const QRect &area)
{
    const std::int64_t dx = point.x() < area.left() ? area.left() - point.x()
                            : point.x() > area.right() ? point.x() - area.right() : 0;
    const std::int64_t dy = point.y() < area.top() ? area.top() - point.y()
                            : point.y() > area.bottom() ? point.y() - area.bottom() : 0;
    return dx * dx + dy * dy;
}

// Left of a span of length size that lies in [first, first + room), or
// first when it is longer than that.
int clampStart(int start, int size, int first, int room)
{
    // A span of 400 starting at 1800 in a room of 1920 from 0 moves to 1520. The size test comes
    // first because std::clamp needs a lower bound that is not above the upper one.
    return size >= room ? first : std::clamp(start, first, first + room - size);
}

} // namespace

void centreOnOwner(QWidget &dialog)
{
    const QWidget *owner = dialog.parentWidget();
    if (!owner)
        return;
    QRect frame = dialog.frameGeometry();
    frame.moveCenter(owner->frameGeometry().center());
    dialog.move(frame.topLeft());
}

QRect placeOnScreen(const QRect &bounds, const QSize &minimum, const QList<QRect> &screens)
{
    QRect placed(bounds.topLeft(), bounds.size().expandedTo(minimum));
    if (screens.isEmpty())
        return placed;
    // On a full tie the first screen in the list wins.
    const auto best = std::max_element(screens.begin(), screens.end(), [&](const QRect &a, const QRect &b) {
        const std::int64_t inA = overlap(placed, a);
        const std::int64_t inB = overlap(placed, b);
        if (inA != inB)
            return inA < inB;
        // Off every screen: the one nearest to the window's centre wins.
        return distanceTo(placed.center(), a) > distanceTo(placed.center(), b);
    });
    const QRect &screen = *best;
    // The minimum is applied last and so beats the screen: 1600 wide on a 1280 screen with a
    // minimum of 1300 gives 1300, placed at the screen's left edge.
    placed.setSize(placed.size().boundedTo(screen.size()).expandedTo(minimum));
    placed.moveTo(clampStart(placed.x(), placed.width(), screen.x(), screen.width()),
                  clampStart(placed.y(), placed.height(), screen.y(), screen.height()));
    return placed;
}

QList<QRect> screenAreas()
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

QSize frameDecorations(const QWidget &widget)
{
    const QSize decorations = widget.frameGeometry().size() - widget.size();
    // A default QSize is invalid, unlike one of zero by zero.
    if (decorations.width() <= 0 && decorations.height() <= 0)
        return {};
    return decorations;
}
