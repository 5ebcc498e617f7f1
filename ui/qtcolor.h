#pragma once

#include "base/colors.h"

#include <QColor>

class QPalette;

// A TColor as Qt paints it. System colours (top byte 0xFF) take the matching
// colour of the given palette, so the header row follows the desktop theme.
QColor toQColor(TColor color, const QPalette &palette);

// The TColor of an RGB colour (0x00BBGGRR).
TColor fromQColor(const QColor &color);
