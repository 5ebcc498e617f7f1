#pragma once

#include <QStringView>

#include <optional>

// The integer rule of the INI file's integer and boolean values and of colour
// values (Delphi's StrToInt): surrounding blanks ignored, optional sign,
// decimal or hex after "$", "0x", "0X". The result always lies in the 32-bit signed range: a hex
// spelling names 32 bits ("$FFFFFFFF" is -1), a decimal one outside
// -2147483648..2147483647 is not an integer. Nothing for anything else.
std::optional<qint64> parseInteger(QStringView text);
