/*
 * Converts colours between TColor, which has red in its lowest byte, and QColor. System colours
 * are resolved through a palette on the way to Qt; the way back gives plain RGB, so the system
 * index is lost.
 */
#include "ui/qtcolor.h"

#include <QPalette>

#include <array>
#include <utility>

namespace {

constexpr TColor SystemFlag = 0xFF000000;

// Win32 COLOR_ indexes and the palette colour that stands for each here.
constexpr std::array<std::pair<int, QPalette::ColorRole>, 10> kSystemRoles{{
    {0, QPalette::Window},           // COLOR_SCROLLBAR
    {4, QPalette::Window},           // COLOR_MENU
    {5, QPalette::Base},             // COLOR_WINDOW
    {7, QPalette::WindowText},       // COLOR_MENUTEXT
    {8, QPalette::Text},             // COLOR_WINDOWTEXT
    {13, QPalette::Highlight},       // COLOR_HIGHLIGHT
    {14, QPalette::HighlightedText}, // COLOR_HIGHLIGHTTEXT
    {15, QPalette::Button},          // COLOR_BTNFACE
    {18, QPalette::ButtonText},      // COLOR_BTNTEXT
    {23, QPalette::ToolTipText},     // COLOR_INFOTEXT
}};

} // namespace

QColor toQColor(TColor color, const QPalette &palette)
{
    // The whole top byte must be 0xFF: 0xFF000005 has index 5 and takes Base, while 0x80000005 is
    // read as RGB.
    if ((color & SystemFlag) == SystemFlag) {
        const int index = int(color & 0xFF);
        for (const auto &[win32, role] : kSystemRoles) {
            if (win32 == index)
                return palette.color(role);
        }
        // An index without an entry in the table, such as 1, gets the window colour.
        return palette.color(QPalette::Window);
    }
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

TColor fromQColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    // Alpha is dropped and the top byte stays 0, so the result never counts as a system colour.
    return TColor(rgb.red()) | (TColor(rgb.green()) << 8) | (TColor(rgb.blue()) << 16);
}
