#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Colours are 32-bit values laid out 0x00BBGGRR (low byte red). A top byte of
// 0xFF marks a system colour whose low byte is the Win32 COLOR_ index.
using TColor = quint32;

namespace colors {

inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clYellow = 0x0000FFFF;
inline constexpr TColor clBtnFace = 0xFF00000F;
inline constexpr TColor DefaultLine1 = 0x00EEEEEE;
inline constexpr TColor DefaultLine2 = clWhite;
inline constexpr TColor DefaultFont = clBlack;

// The colour's name when it has one (clRed, clBtnFace, ...), else "$" and
// exactly 8 upper-case hexadecimal digits.
QString colorToString(TColor color);

// A colour name in any mix of cases.
std::optional<TColor> colorFromName(QStringView name);

// A colour name, else an integer (decimal, or hex after "$", "0x", "0X", with an
// optional sign). Nothing for anything else.
std::optional<TColor> stringToColor(QStringView text);

} // namespace colors
