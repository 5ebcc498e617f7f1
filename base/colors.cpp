/*
 * Turns 32-bit colour values into text and back. A single table of names and values serves both
 * directions: colorToString searches it by value, colorFromName by name, and a number stands in
 * where no name fits. stringToColor puts the two readings together, name first and integer second,
 * and gives nothing when neither applies.
 */
#include "base/colors.h"

#include "base/parseinteger.h"

#include <array>

namespace colors {
namespace {

struct NamedColor {
    const char16_t *name;
    TColor value;
};

// Sets the top byte to 0xFF and keeps the index in the low byte: sys(15) is 0xFF00000F, the value
// of clBtnFace in the header.
constexpr TColor sys(TColor index) { return 0xFF000000u | index; }

// One table for reading, writing and colortohtml.
constexpr std::array<NamedColor, 52> kColorNames{{
    {u"clBlack", 0x00000000}, {u"clMaroon", 0x00000080}, {u"clGreen", 0x00008000},
    {u"clOlive", 0x00008080}, {u"clNavy", 0x00800000}, {u"clPurple", 0x00800080},
    {u"clTeal", 0x00808000}, {u"clGray", 0x00808080}, {u"clSilver", 0x00C0C0C0},
    {u"clRed", 0x000000FF}, {u"clLime", 0x0000FF00}, {u"clYellow", 0x0000FFFF},
    {u"clBlue", 0x00FF0000}, {u"clFuchsia", 0x00FF00FF}, {u"clAqua", 0x00FFFF00},
    {u"clWhite", 0x00FFFFFF}, {u"clMoneyGreen", 0x00C0DCC0}, {u"clSkyBlue", 0x00F0CAA6},
    {u"clCream", 0x00F0FBFF}, {u"clMedGray", 0x00A4A0A0},
    {u"clScrollBar", sys(0)}, {u"clBackground", sys(1)}, {u"clActiveCaption", sys(2)},
    {u"clInactiveCaption", sys(3)}, {u"clMenu", sys(4)}, {u"clWindow", sys(5)},
    {u"clWindowFrame", sys(6)}, {u"clMenuText", sys(7)}, {u"clWindowText", sys(8)},
    {u"clCaptionText", sys(9)}, {u"clActiveBorder", sys(10)}, {u"clInactiveBorder", sys(11)},
    {u"clAppWorkSpace", sys(12)}, {u"clHighlight", sys(13)}, {u"clHighlightText", sys(14)},
    {u"clBtnFace", sys(15)}, {u"clBtnShadow", sys(16)}, {u"clGrayText", sys(17)},
    {u"clBtnText", sys(18)}, {u"clInactiveCaptionText", sys(19)}, {u"clBtnHighlight", sys(20)},
    {u"cl3DDkShadow", sys(21)}, {u"cl3DLight", sys(22)}, {u"clInfoText", sys(23)},
    {u"clInfoBk", sys(24)}, {u"clHotLight", sys(26)}, {u"clGradientActiveCaption", sys(27)},
    {u"clGradientInactiveCaption", sys(28)}, {u"clMenuHighlight", sys(29)},
    {u"clMenuBar", sys(30)}, {u"clNone", 0x1FFFFFFF}, {u"clDefault", 0x20000000},
}};

} // namespace

QString colorToString(TColor color)
{
    // Only an exact match of all 32 bits counts. Index 25 has no entry, so 0xFF000019 is written
    // as "$FF000019".
    for (const auto &entry : kColorNames) {
        if (entry.value == color)
            return QString::fromUtf16(entry.name);
    }
    // Justifying right pads with zeros on the left: 0x123456 gives "$00123456".
    return QLatin1Char('$') + QString::number(color, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

std::optional<TColor> colorFromName(QStringView name)
{
    for (const auto &entry : kColorNames) {
        if (name.compare(QStringView(entry.name), Qt::CaseInsensitive) == 0)
            return entry.value;
    }
    return std::nullopt;
}

std::optional<TColor> stringToColor(QStringView text)
{
    // Blanks are trimmed for the name lookup only; parseInteger gets the text as it came.
    if (auto named = colorFromName(text.trimmed()))
        return named;
    // The cast keeps the low 32 bits, so -1 becomes 0xFFFFFFFF.
    if (auto number = parseInteger(text))
        return static_cast<TColor>(static_cast<quint32>(*number));
    return std::nullopt;
}

} // namespace colors
