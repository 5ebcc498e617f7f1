#include "table/cellcollator.h"

#include "base/textcodec.h"

#include <QString>

#include <unicode/ucol.h>

#include <cstring>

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

// UTF-16 of a cell; ASCII is widened without building a QString.
struct Utf16 {
    QString text;
    UChar small[128];
    const UChar *data = nullptr;
    int32_t size = 0;

    explicit Utf16(QByteArrayView bytes)
    {
        if (bytes.size() <= static_cast<qsizetype>(std::size(small)) && textcodec::isAscii(bytes)) {
            for (qsizetype i = 0; i < bytes.size(); ++i)
                small[i] = static_cast<unsigned char>(bytes[i]);
            data = small;
            size = static_cast<int32_t>(bytes.size());
            return;
        }
        text = textcodec::decodeCell(bytes);
        data = reinterpret_cast<const UChar *>(text.utf16());
        size = static_cast<int32_t>(text.size());
    }
};

} // namespace

struct CellCollator::Icu {
    UCollator *collator = nullptr;
    ~Icu()
    {
        if (collator)
            ucol_close(collator);
    }
};

CellCollator::CellCollator(const QLocale &locale)
    : m_locale(locale), m_icu(std::make_unique<Icu>())
{
    UErrorCode status = U_ZERO_ERROR;
    // The C locale collates by the root rules.
    const QByteArray name = locale.language() == QLocale::C ? QByteArray("root") : locale.name().toLatin1();
    m_icu->collator = ucol_open(name.constData(), &status);
    if (U_FAILURE(status) || !m_icu->collator) {
        status = U_ZERO_ERROR;
        m_icu->collator = ucol_open("root", &status);
    }
    ucol_setStrength(m_icu->collator, UCOL_SECONDARY);
    // Locales that ignore punctuation or fold letters differently (Turkish i)
    // must go through the collator every time.
    auto same = [this](const char *a, const char *b) { return compare(a, b) == 0; };
    m_asciiFastEquals = same("i", "I") && same("Abc", "aBC") && !same("a-b", "ab") && !same(" a", "a")
                        && !same("v", "w") && !same("a b", "ab") && !same("ch", "c");
}

CellCollator::CellCollator(const CellCollator &other)
    : m_locale(other.m_locale), m_icu(std::make_unique<Icu>()), m_asciiFastEquals(other.m_asciiFastEquals)
{
    UErrorCode status = U_ZERO_ERROR;
    m_icu->collator = ucol_clone(other.m_icu->collator, &status);
}

CellCollator::~CellCollator() = default;

int CellCollator::compare(QByteArrayView a, QByteArrayView b) const
{
    const Utf16 ua(a);
    const Utf16 ub(b);
    switch (ucol_strcoll(m_icu->collator, ua.data, ua.size, ub.data, ub.size)) {
    case UCOL_LESS:
        return -1;
    case UCOL_GREATER:
        return 1;
    default:
        return 0;
    }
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

void CellCollator::appendSortKey(QByteArrayView text, std::vector<std::uint8_t> &out) const
{
    const Utf16 u(text);
    const std::size_t at = out.size();
    std::size_t room = static_cast<std::size_t>(u.size) * 4 + 16;
    while (true) {
        out.resize(at + room);
        const int32_t need = ucol_getSortKey(m_icu->collator, u.data, u.size, out.data() + at,
                                             static_cast<int32_t>(room));
        if (static_cast<std::size_t>(need) <= room) {
            out.resize(at + static_cast<std::size_t>(need));
            return;
        }
        room = static_cast<std::size_t>(need);
    }
}
