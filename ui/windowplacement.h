#pragma once

#include <QList>
#include <QRect>
#include <QSize>

class QWidget;

// Centres a dialog's outer frame on its owner window's; nothing without an owner.
void centreOnOwner(QWidget &dialog);

// Where a window whose outer frame was stored as bounds opens: at least
// minimum in size, and moved so that it lies fully on the screen (an
// available area of screens) that it overlaps most, or else the nearest one.
// Its size stays when it fits there; a larger one is cut to the screen, but
// never below minimum. Without screens, bounds at the minimum size stand.
QRect placeOnScreen(const QRect &bounds, const QSize &minimum, const QList<QRect> &screens);

// The available areas of the screens the application knows.
QList<QRect> screenAreas();

// The window system's frame around widget's client area (title bar and
// borders) as the difference of the outer and the client size; invalid while
// the frame is not known, or where windows have none.
QSize frameDecorations(const QWidget &widget);
