#include "table/cellcollator.h"

#include "base/textcodec.h"

#include <QString>

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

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

// UTF-16 of a cell; short UTF-8 is widened without building a QString (it
// never takes more units than bytes).
struct Utf16 {
    QString text;
    UChar small[128];
    const UChar *data = nullptr;
    int32_t size = 0;

    explicit Utf16(QByteArrayView bytes)
    {
        if (bytes.size() <= static_cast<qsizetype>(std::size(small))
            && (textcodec::isAscii(bytes) || textcodec::isValidUtf8(bytes))) {
            const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
            const auto *end = p + bytes.size();
            UChar *w = small;
            while (p < end) {
                const unsigned char c = *p;
                if (c < 0x80) {
                    *w++ = c;
                    ++p;
                } else if (c < 0xE0) {
                    *w++ = static_cast<UChar>(((c & 0x1F) << 6) | (p[1] & 0x3F));
                    p += 2;
                } else if (c < 0xF0) {
                    *w++ = static_cast<UChar>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
                    p += 3;
                } else {
                    const char32_t cp = (char32_t(c & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12)
                        | (char32_t(p[2] & 0x3F) << 6) | char32_t(p[3] & 0x3F);
                    *w++ = static_cast<UChar>(0xD800 + ((cp - 0x10000) >> 10));
                    *w++ = static_cast<UChar>(0xDC00 + ((cp - 0x10000) & 0x3FF));
                    p += 4;
                }
            }
            data = small;
            size = static_cast<int32_t>(w - small);
            return;
        }
        text = textcodec::decodeCell(bytes);
        data = reinterpret_cast<const UChar *>(text.utf16());
        size = static_cast<int32_t>(text.size());
    }
};

// Characters whose weights depend on what stands around them: the first and
// last of every contraction and context of the collator. Null when its options
// (numbers by value, ignored punctuation, a normalization pass) make every
// weight depend on the neighbours.
USet *findContextual(const UCollator *collator)
{
    UErrorCode status = U_ZERO_ERROR;
    if (ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF
        || ucol_getAttribute(collator, UCOL_ALTERNATE_HANDLING, &status) != UCOL_NON_IGNORABLE
        || ucol_getAttribute(collator, UCOL_NORMALIZATION_MODE, &status) != UCOL_OFF || U_FAILURE(status))
        return nullptr;
    USet *strings = uset_openEmpty();
    ucol_getContractionsAndExpansions(collator, strings, nullptr, true, &status);
    if (U_FAILURE(status)) {
        uset_close(strings);
        return nullptr;
    }
    USet *contextual = uset_openEmpty();
    std::vector<UChar> text(64);
    for (int32_t i = uset_getRangeCount(strings); i < uset_getItemCount(strings); ++i) {
        UChar32 start = 0;
        UChar32 end = 0;
        UErrorCode itemStatus = U_ZERO_ERROR;
        int32_t length = uset_getItem(strings, i, &start, &end, text.data(), static_cast<int32_t>(text.size()),
                                      &itemStatus);
        if (itemStatus == U_BUFFER_OVERFLOW_ERROR) {
            text.resize(static_cast<std::size_t>(length));
            itemStatus = U_ZERO_ERROR;
            length = uset_getItem(strings, i, &start, &end, text.data(), length, &itemStatus);
        }
        if (U_FAILURE(itemStatus) || length <= 0)
            continue;
        UChar32 c = 0;
        int32_t at = 0;
        U16_NEXT(text.data(), at, length, c);
        uset_add(contextual, c);
        at = length;
        U16_PREV(text.data(), 0, at, c);
        uset_add(contextual, c);
    }
    uset_close(strings);
    uset_freeze(contextual);
    return contextual;
}

// findContextual takes milliseconds and collators are made often: once per
// locale and process. The sets are frozen, so threads may share them.
const USet *contextualCharacters(const UCollator *collator, const QByteArray &locale)
{
    using Set = std::unique_ptr<USet, void (*)(USet *)>;
    static std::mutex mutex;
    static std::map<QByteArray, Set> found;
    const std::lock_guard<std::mutex> lock(mutex);
    auto it = found.find(locale);
    if (it == found.end())
        it = found.emplace(locale, Set(findContextual(collator), uset_close)).first;
    return it->second.get();
}

} // namespace

struct CellCollator::Icu {
    UCollator *collator = nullptr;
    QByteArray name;
    // Characters whose weights depend on what stands around them: the first
    // and last of every contraction and context. Null when the options make
    // every weight depend on others. Shared, frozen, kept for the process;
    // found when a find first asks, so that making a collator stays cheap.
    const USet *contextual() const
    {
        std::call_once(m_contextualOnce, [this] { m_contextual = contextualCharacters(collator, name); });
        return m_contextual;
    }
    ~Icu()
    {
        if (collator)
            ucol_close(collator);
    }

private:
    mutable std::once_flag m_contextualOnce;
    mutable const USet *m_contextual = nullptr;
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
    rankAscii();
    m_icu->name = name;
}

namespace {

// Hands the nonzero primary weights of text, in order, to take until it
// returns false; whether ICU read the text without a fault.
template <typename Take>
bool eachPrimaryWeight(const UCollator *collator, const UChar *text, int32_t length, Take take)
{
    UErrorCode status = U_ZERO_ERROR;
    UCollationElements *elements = ucol_openElements(collator, text, length, &status);
    while (U_SUCCESS(status)) {
        const int32_t element = ucol_next(elements, &status);
        if (element == UCOL_NULLORDER || U_FAILURE(status))
            break;
        const auto piece = static_cast<std::uint16_t>(static_cast<std::uint32_t>(element) >> 16);
        if (piece != 0 && !take(piece))
            break;
    }
    if (elements)
        ucol_closeElements(elements);
    return U_SUCCESS(status);
}

} // namespace

int CellCollator::characterWeights(char32_t cp, std::uint16_t *out) const
{
    if (!m_icu->contextual() || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)
        || uset_contains(m_icu->contextual(), static_cast<UChar32>(cp))
        || u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_LEAD_CANONICAL_COMBINING_CLASS) != 0)
        return -1;
    UChar text[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(text, length, cp);
    int count = 0;
    const bool read = eachPrimaryWeight(m_icu->collator, text, length, [&](std::uint16_t piece) {
        if (count == kMaxCharacterWeights) {
            count = -1;
            return false;
        }
        out[count++] = piece;
        return true;
    });
    return read ? count : -1;
}

void CellCollator::textWeights(QByteArrayView text, std::size_t max, std::vector<std::uint16_t> &out, bool *all) const
{
    out.clear();
    *all = false;
    // Where options weigh characters by their neighbours, no weights stand alone.
    if (!m_icu->contextual())
        return;
    *all = true;
    // decodeCell drops a leading byte order mark that compare keeps: it has
    // no weights either way.
    const QString utf16 = textcodec::decodeCell(text);
    const bool read = eachPrimaryWeight(m_icu->collator, reinterpret_cast<const UChar *>(utf16.utf16()),
                                        static_cast<int32_t>(utf16.size()), [&](std::uint16_t piece) {
                                            if (out.size() == max) {
                                                *all = false;
                                                return false;
                                            }
                                            out.push_back(piece);
                                            return true;
                                        });
    if (!read) {
        out.clear();
        *all = false;
    }
}

void CellCollator::rankAscii()
{
    m_hasAsciiRanks = false;
    // A contraction made of ASCII ("ch", "ll", "aa", ...) joins characters.
    UErrorCode status = U_ZERO_ERROR;
    USet *contractions = uset_openEmpty();
    ucol_getContractionsAndExpansions(m_icu->collator, contractions, nullptr, false, &status);
    bool asciiContraction = U_FAILURE(status);
    for (int32_t i = uset_getRangeCount(contractions); i < uset_getItemCount(contractions) && !asciiContraction; ++i) {
        UChar text[16];
        UChar32 start = 0;
        UChar32 end = 0;
        UErrorCode itemStatus = U_ZERO_ERROR;
        const int32_t length = uset_getItem(contractions, i, &start, &end, text, 16, &itemStatus);
        bool ascii = length > 0 && U_SUCCESS(itemStatus);
        for (int32_t k = 0; k < length && ascii && k < 16; ++k)
            ascii = text[k] < 0x80;
        asciiContraction = ascii;
    }
    uset_close(contractions);
    if (asciiContraction)
        return;
    std::vector<char> chars;
    for (char c = 0x20; c <= 0x7E; ++c) {
        // Nothing may be ignorable: "a" + c must differ from "a".
        const char pair[2] = {'a', c};
        if (compare(QByteArrayView(pair, 2), "a") == 0)
            return;
        chars.push_back(c);
    }
    std::stable_sort(chars.begin(), chars.end(), [this](char a, char b) {
        return compare(QByteArrayView(&a, 1), QByteArrayView(&b, 1)) < 0;
    });
    std::uint8_t rank = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (i == 0 || compare(QByteArrayView(&chars[i - 1], 1), QByteArrayView(&chars[i], 1)) != 0)
            ++rank;
        m_asciiRanks[static_cast<unsigned char>(chars[i])] = rank;
    }
    // Ranks stand for primary differences only when a lower first character
    // outweighs a higher second one ("xb" before "ya").
    for (std::size_t i = 1; i < chars.size(); ++i) {
        if (m_asciiRanks[static_cast<unsigned char>(chars[i - 1])] == m_asciiRanks[static_cast<unsigned char>(chars[i])])
            continue;
        const char low[2] = {chars[i - 1], '~'};
        const char high[2] = {chars[i], ' '};
        if (compare(QByteArrayView(low, 2), QByteArrayView(high, 2)) >= 0)
            return;
    }
    m_hasAsciiRanks = true;
}

CellCollator::CellCollator(const CellCollator &other)
    : m_locale(other.m_locale), m_icu(std::make_unique<Icu>()), m_asciiFastEquals(other.m_asciiFastEquals),
      m_asciiRanks(other.m_asciiRanks), m_hasAsciiRanks(other.m_hasAsciiRanks)
{
    UErrorCode status = U_ZERO_ERROR;
    m_icu->collator = ucol_clone(other.m_icu->collator, &status);
    m_icu->name = other.m_icu->name;
}

CellCollator::~CellCollator() = default;

int CellCollator::compare(QByteArrayView a, QByteArrayView b) const
{
    // UTF-8 goes to the collator as it is; only Windows-1252 is widened.
    constexpr qsizetype kLongest = INT32_MAX;
    if (a.size() <= kLongest && b.size() <= kLongest && textcodec::isValidUtf8(a) && textcodec::isValidUtf8(b)) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult order = ucol_strcollUTF8(m_icu->collator, a.data(), static_cast<int32_t>(a.size()),
                                                        b.data(), static_cast<int32_t>(b.size()), &status);
        if (U_SUCCESS(status))
            return order == UCOL_LESS ? -1 : order == UCOL_GREATER ? 1 : 0;
    }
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
