#include "base/textcodec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace textcodec {
namespace {

// Windows-1252 0x80..0x9F; the five holes map to the C1 controls, as Windows does.
constexpr std::array<char16_t, 32> kCp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

char16_t cp1252ToUnicode(unsigned char b)
{
    if (b >= 0x80 && b < 0xA0)
        return kCp1252High[b - 0x80];
    return b;
}

namespace {

// The first byte from p on that is not ASCII (end when there is none), eight
// bytes at a time: most text is ASCII throughout.
const unsigned char *skipAscii(const unsigned char *p, const unsigned char *end)
{
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (word & 0x8080808080808080ull)
            break;
        p += 8;
    }
    while (p < end && *p < 0x80)
        ++p;
    return p;
}

} // namespace

bool isAscii(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    return skipAscii(p, p + bytes.size()) == p + bytes.size();
}

bool isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (true) {
        p = skipAscii(p, end);
        if (p == end)
            break;
        const unsigned char c = *p;
        int extra;
        char32_t cp;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

int utf8SequenceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char c = *p;
    int extra;
    char32_t cp;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (end - p <= extra)
        return 0;
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return extra + 1;
}

namespace {

// The Windows-1252 byte for a code point, 0 when there is none.
unsigned char windows1252Byte(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<unsigned char>(cp);
    for (unsigned b = 0x80; b < 0xA0; ++b) {
        if (kCp1252High[b - 0x80] == cp)
            return static_cast<unsigned char>(b);
    }
    return 0;
}

char32_t decodeSequence(const unsigned char *p, int length)
{
    static constexpr unsigned char kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t cp = p[0] & kLeadMask[length];
    for (int i = 1; i < length; ++i)
        cp = (cp << 6) | (p[i] & 0x3F);
    return cp;
}

} // namespace

qsizetype typedToWindows1252(QByteArrayView in, QByteArray &out, bool *lossy, bool last)
{
    const auto *begin = reinterpret_cast<const unsigned char *>(in.data());
    const auto *end = begin + in.size();
    const auto *p = begin;
    const auto *copied = begin;
    const auto flush = [&](const unsigned char *to) {
        out.append(reinterpret_cast<const char *>(copied), to - copied);
    };
    while (true) {
        p = skipAscii(p, end);
        if (p == end)
            break;
        const int length = utf8SequenceLength(p, end);
        if (length == 0) {
            // A lead byte whose sequence the end of this piece cuts off.
            const int want = (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3 : (*p & 0xF8) == 0xF0 ? 4 : 1;
            if (!last && end - p < want) {
                bool continuing = true;
                for (const auto *q = p + 1; q < end; ++q)
                    continuing = continuing && (*q & 0xC0) == 0x80;
                if (continuing) {
                    flush(p);
                    return end - p;
                }
            }
            ++p;
            continue;
        }
        flush(p);
        const unsigned char b = windows1252Byte(decodeSequence(p, length));
        if (b == 0 && lossy)
            *lossy = true;
        out.append(static_cast<char>(b ? b : '?'));
        p += length;
        copied = p;
    }
    flush(end);
    return 0;
}

QString decodeCell(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (char c : bytes)
        *d++ = QChar(cp1252ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

QString decodeCellPrefix(QByteArrayView bytes, qsizetype maxBytes, qsizetype maxLines, bool *cut)
{
    qsizetype end = std::min(bytes.size(), maxBytes);
    if (end < bytes.size()) {
        // Step back to the start of the character the limit falls into.
        qsizetype back = end;
        while (back > 0 && end - back < 3 && (static_cast<unsigned char>(bytes[back]) & 0xC0) == 0x80)
            --back;
        if ((static_cast<unsigned char>(bytes[back]) & 0xC0) != 0x80)
            end = back;
    }
    qsizetype lines = 1;
    for (qsizetype i = 0; i < end; ++i) {
        if (bytes[i] == '\n' && ++lines > maxLines) {
            end = i;
            break;
        }
    }
    if (cut)
        *cut = end < bytes.size();
    return decodeCell(bytes.first(end));
}

QByteArray encodeTyped(const QString &text)
{
    return text.toUtf8();
}

QByteArray toUtf8(QByteArrayView bytes)
{
    if (isAscii(bytes) || isValidUtf8(bytes))
        return bytes.toByteArray();
    return decodeCell(bytes).toUtf8();
}

qsizetype charCount(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return bytes.size();
    if (!isValidUtf8(bytes))
        return bytes.size();
    qsizetype n = 0;
    for (char c : bytes) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

QByteArray toWindows1252(QByteArrayView bytes, bool *lossy)
{
    if (isAscii(bytes))
        return bytes.toByteArray();
    if (!isValidUtf8(bytes))
        return bytes.toByteArray(); // already single-byte text
    const QString text = QString::fromUtf8(bytes);
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        const unsigned char b = windows1252Byte(u);
        if (b != 0 || u == 0) {
            out.append(static_cast<char>(b));
        } else {
            if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            out.append('?');
            if (lossy)
                *lossy = true;
        }
    }
    return out;
}

} // namespace textcodec
