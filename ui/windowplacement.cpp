#include "ui/windowplacement.h"

#include <QWidget>

void centreOnOwner(QWidget &dialog)
{
    const QWidget *owner = dialog.parentWidget();
    if (!owner)
        return;
    QRect frame = dialog.frameGeometry();
    frame.moveCenter(owner->frameGeometry().center());
    dialog.move(frame.topLeft());
}
