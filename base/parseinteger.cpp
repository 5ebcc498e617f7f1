#include "base/parseinteger.h"

#include <QString>

#include <limits>

std::optional<qint64> parseInteger(QStringView text)
{
    QStringView t = text.trimmed();
    bool negative = false;
    if (!t.isEmpty() && (t.front() == QLatin1Char('-') || t.front() == QLatin1Char('+'))) {
        negative = t.front() == QLatin1Char('-');
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty())
        return std::nullopt;
    // Only ASCII digits; leading zeros are allowed, so skip them before the
    // range check instead of limiting the digit count.
    quint64 magnitude = 0;
    for (QChar ch : t) {
        const char16_t c = ch.unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > 0xFFFFFFFFull)
            return std::nullopt;
    }
    // Delphi's StrToInt: a hexadecimal spelling is taken as the 32 bits it
    // names ($FFFFFFFF is -1, so $FF00000F survives as a colour); a decimal
    // spelling must lie in the 32-bit signed range.
    qint64 value;
    if (base == 16) {
        value = static_cast<qint32>(static_cast<quint32>(magnitude));
        if (negative)
            value = static_cast<qint32>(0u - static_cast<quint32>(value));
    } else {
        value = negative ? -static_cast<qint64>(magnitude) : static_cast<qint64>(magnitude);
        if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
            return std::nullopt;
    }
    return value;
}
