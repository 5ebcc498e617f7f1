#pragma once

class QWidget;

// Centres a dialog's outer frame on its owner window's; nothing without an owner.
void centreOnOwner(QWidget &dialog);
