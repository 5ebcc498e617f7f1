#include "table/cellcollator.h"

#include "table/textcodec.h"

namespace {

bool isPrintableAscii(QByteArrayView text)
{
    for (char c : text) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

} // namespace

CellCollator::CellCollator(const QLocale &locale)
    : m_collator(locale)
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setNumericMode(false);
    m_collator.setIgnorePunctuation(false);
    // Locales that ignore punctuation or fold letters differently (Turkish i)
    // must go through the collator every time.
    auto same = [this](const char *a, const char *b) {
        return m_collator.compare(QLatin1String(a), QLatin1String(b)) == 0;
    };
    m_asciiFastEquals = same("i", "I") && same("Abc", "aBC") && !same("a-b", "ab") && !same(" a", "a")
                        && !same("v", "w") && !same("a b", "ab") && !same("ch", "c");
}

int CellCollator::compare(QByteArrayView a, QByteArrayView b) const
{
    return m_collator.compare(textcodec::decodeCell(a), textcodec::decodeCell(b));
}

bool CellCollator::equals(QByteArrayView a, QByteArrayView b) const
{
    if (m_asciiFastEquals && isPrintableAscii(a) && isPrintableAscii(b)) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (foldAscii(a[i]) != foldAscii(b[i]))
                return false;
        }
        return true;
    }
    return compare(a, b) == 0;
}

QCollatorSortKey CellCollator::sortKey(QByteArrayView text) const
{
    return m_collator.sortKey(textcodec::decodeCell(text));
}
