/*
 * Works out how a file's text is encoded and converts it to UTF-8 and back. detect decides from
 * the first bytes and the file size, and byteMix tells whether bytes are UTF-8, Windows-1252 or
 * both. Utf16Decoder and LegacyDecoder take the text in pieces and carry unfinished characters
 * from call to call, so pieces must come in order and be closed, by finish in one and by a last
 * piece in the other. On the way out appendUtf16 makes UTF-16, which LegacyEncoder hands to ICU.
 * Lone surrogates pass through UTF-8 as three bytes, so UTF-16 text comes back unit for unit.
 */
#include "base/textencoding.h"

#include "base/textcodec.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textencoding {
namespace {

// Writes one to four bytes without a bounds check and returns the new end; the caller provides the
// room. Surrogates are not refused: U+D800 becomes ED A0 80, which readUtf8 accepts again.
char *putUtf8(char32_t cp, char *out)
{
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

inline bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// One code point (or lone surrogate) from UTF-8 at p; a byte that starts no
// valid sequence is its Windows-1252 character. Returns the bytes used.
int readUtf8(const unsigned char *p, const unsigned char *end, char32_t *cp)
{
    // Decides for each sequence by itself, unlike textcodec::decodeCell, which lets one bad byte
    // change the reading of the whole text.
    const unsigned char c = *p;
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    int extra = 0;
    char32_t v = 0;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        v = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        v = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        v = c & 0x07;
    }
    // A stray continuation byte or F8..FF leaves extra at 0, and a sequence cut off by end has too
    // few bytes; both take the Windows-1252 way below.
    bool ok = extra > 0 && end - p > extra;
    for (int i = 1; ok && i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            ok = false;
        else
            v = (v << 6) | (p[i] & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms and values beyond 0x10FFFF are refused, surrogates are not. On a refusal only
    // the first byte is used up, and the ones after it are read afresh.
    if (ok && v >= kMin[extra] && v <= 0x10FFFF) {
        *cp = v;
        return extra + 1;
    }
    *cp = textcodec::cp1252ToUnicode(c);
    return 1;
}

inline void put16(char16_t u, bool bigEndian, char *out)
{
    // Works on the value rather than its memory, so the result does not depend on the processor's
    // byte order.
    out[bigEndian ? 1 : 0] = static_cast<char>(u & 0xFF);
    out[bigEndian ? 0 : 1] = static_cast<char>(u >> 8);
}

} // namespace

QString displayName(const TextEncoding &encoding)
{
    // The mix matters only for the UTF-8 kinds: such a file may turn out to hold Windows-1252
    // bytes, alone or next to UTF-8, and is then named after what it holds.
    if (encoding.isUtf8() && encoding.mix != ByteMix::Utf8) {
        const bool bom = encoding.kind == EncodingKind::Utf8Bom;
        if (encoding.mix == ByteMix::Mixed)
            return bom ? QStringLiteral("UTF-8 BOM + Windows-1252") : QStringLiteral("UTF-8 + Windows-1252");
        return bom ? QStringLiteral("Windows-1252 BOM") : QStringLiteral("Windows-1252");
    }
    switch (encoding.kind) {
    case EncodingKind::Utf8: return QStringLiteral("UTF-8");
    case EncodingKind::Utf8Bom: return QStringLiteral("UTF-8 BOM");
    case EncodingKind::Utf16LE: return QStringLiteral("UTF-16 LE");
    case EncodingKind::Utf16BE: return QStringLiteral("UTF-16 BE");
    case EncodingKind::Legacy: break;
    }
    return QString::fromLatin1(encoding.legacyName);
}

namespace {

// byteMix byte by byte from p; the flags carry what earlier bytes held. The
// walk may stop past end (a sequence that starts before it); the position it
// stops at is returned.
const unsigned char *mixScalar(const unsigned char *p, const unsigned char *end, const unsigned char *textEnd,
                               bool &utf8, bool &other)
{
    while (p < end) {
        // Many bytes a step: a large file is ASCII nearly throughout.
#if defined(__SSE2__)
        while (end - p >= 64) {
            const auto *v = reinterpret_cast<const __m128i *>(p);
            const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                             _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
            // Some byte of the 64 has its top bit set; the smaller steps below narrow down where.
            if (_mm_movemask_epi8(any))
                break;
            p += 64;
        }
#endif
        while (end - p >= 32) {
            std::uint64_t w[4];
            std::memcpy(w, p, sizeof w);
            if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull)
                break;
            p += 32;
        }
        while (p < end && *p < 0x80)
            ++p;
        if (p == end)
            break;
        // Measured against the end of the whole text, not of the piece, so a sequence that crosses
        // the edge of the piece is still seen as one.
        const int length = textcodec::utf8SequenceLength(p, textEnd);
        if (length > 1) {
            utf8 = true;
            p += length;
        } else {
            other = true;
            ++p;
        }
        // Once both kinds have been seen nothing later can change the answer.
        if (utf8 && other)
            break;
    }
    return p;
}

} // namespace

ByteMix byteMix(QByteArrayView bytes)
{
    // Piece by piece, each checked as a whole first: a piece that is valid
    // UTF-8 is what the walk byte by byte would find there, and only the
    // pieces that are not are walked.
    constexpr qsizetype kPiece = qsizetype(1) << 16;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    bool utf8 = false;
    bool other = false;
    while (p < end && !(utf8 && other)) {
        // Stepping back keeps a sequence in one piece: if the cut falls before the AC of E2 82 AC,
        // it moves back two bytes to E2. The condition stop > p + 1 keeps the piece from becoming
        // empty, so the loop always gets on.
        const unsigned char *stop = end - p > kPiece ? p + kPiece : end;
        // Cut before a character, where the bytes allow.
        for (int back = 0; back < 3 && stop < end && stop > p + 1 && (*stop & 0xC0) == 0x80; ++back)
            --stop;
        const textcodec::Utf8Content content = textcodec::utf8Content(
            QByteArrayView(reinterpret_cast<const char *>(p), stop - p));
        if (content == textcodec::Utf8Content::Invalid) {
            // The walk may end beyond stop, inside the next piece, so its return value and not
            // stop is where the next piece begins.
            p = mixScalar(p, stop, end, utf8, other);
        } else {
            utf8 = utf8 || content == textcodec::Utf8Content::MultiByte;
            p = stop;
        }
    }
    if (utf8 && other)
        return ByteMix::Mixed;
    // Text that is ASCII throughout, or empty, sets neither flag and counts as UTF-8.
    return other ? ByteMix::Windows1252 : ByteMix::Utf8;
}

TextEncoding detect(QByteArrayView head, std::uint64_t fileSize, int *bomLength)
{
    const auto *b = reinterpret_cast<const unsigned char *>(head.data());
    const qsizetype n = head.size();
    *bomLength = 0;
    // A byte order mark settles the matter at once, whatever the file size. n is tested first, so
    // a head shorter than the mark is never read past its end.
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        *bomLength = 3;
        return {EncodingKind::Utf8Bom, {}};
    }
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        *bomLength = 2;
        return {EncodingKind::Utf16LE, {}};
    }
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        *bomLength = 2;
        return {EncodingKind::Utf16BE, {}};
    }
    // Without a BOM: text that is mostly Latin puts a NUL into one byte of
    // nearly every pair and never into the other. Anything less clear-cut
    // (a stray NUL, a short file, an odd size) stays UTF-8.
    if (fileSize % 2 != 0)
        return {};
    // At most the first 4096 bytes, that is 2048 pairs, are looked at; an odd last byte of head is
    // left out.
    const qsizetype pairs = std::min<qsizetype>(n, 4096) / 2;
    if (pairs < 2)
        return {};
    qsizetype evenNul = 0;
    qsizetype oddNul = 0;
    for (qsizetype i = 0; i < pairs; ++i) {
        evenNul += b[2 * i] == 0;
        oddNul += b[2 * i + 1] == 0;
    }
    // Little-endian "A" is 41 00, so its NULs are at odd places. At least 80 % of the pairs need
    // one there, 8 of 10 for example, and a single NUL at an even place rules this order out.
    if (evenNul == 0 && oddNul * 10 >= pairs * 8)
        return {EncodingKind::Utf16LE, {}, true};
    if (oddNul == 0 && evenNul * 10 >= pairs * 8)
        return {EncodingKind::Utf16BE, {}, true};
    return {};
}

QByteArray bom(const TextEncoding &encoding)
{
    // Text found to be UTF-16 without a mark gets none when written either.
    if (encoding.utf16WithoutBom)
        return {};
    switch (encoding.kind) {
    // The explicit length fixes the number of bytes instead of leaving it to a search for a
    // terminating NUL.
    case EncodingKind::Utf8Bom: return QByteArray("\xEF\xBB\xBF", 3);
    case EncodingKind::Utf16LE: return QByteArray("\xFF\xFE", 2);
    case EncodingKind::Utf16BE: return QByteArray("\xFE\xFF", 2);
    default: return {};
    }
}

char *Utf16Decoder::unit(char16_t u, char *out)
{
    // m_high is a high surrogate still waiting for its partner; 0 means none, since 0 is no
    // surrogate. It may come from an earlier feed.
    if (m_high) {
        if (isLow(u)) {
            // Ten bits from each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            const char32_t cp = 0x10000 + ((char32_t(m_high) - 0xD800) << 10) + (u - 0xDC00);
            m_high = 0;
            return putUtf8(cp, out);
        }
        // No partner came, so the waiting half is written alone and the current unit is then
        // handled as usual; it may be a high surrogate itself.
        out = putUtf8(m_high, out);
        m_high = 0;
    }
    if (isHigh(u)) {
        m_high = u;
        return out;
    }
    return putUtf8(u, out);
}

// Returns the new end of the output and does not check for room. A unit takes at most three bytes,
// so the caller needs three for each unit, counting one completed by a byte left from the last
// call, and three more for a surrogate carried over.
char *Utf16Decoder::feed(const char *in, std::size_t size, char *out)
{
    const char *end = in + size;
    if (m_haveByte && in < end) {
        const auto second = static_cast<unsigned char>(*in++);
        m_haveByte = false;
        out = unit(m_bigEndian ? char16_t(m_byte << 8 | second) : char16_t(second << 8 | m_byte), out);
    }
    while (end - in >= 2) {
#if defined(__SSE2__)
        // Runs of ASCII go eight units at a time.
        if (!m_high) {
            // Allowed only while no surrogate waits: that one has to be written before any text
            // after it.
            while (end - in >= 16) {
                __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
                // Swaps the two bytes of each unit, so that the test and the packing below see the
                // same layout for both byte orders.
                if (m_bigEndian)
                    x = _mm_or_si128(_mm_srli_epi16(x, 8), _mm_slli_epi16(x, 8));
                // A unit is ASCII when none of its upper nine bits is set. If one of the eight is
                // not, the whole block is left to the unit-by-unit step.
                if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi16(char16_t(0xFF80))),
                                                     _mm_setzero_si128()))
                    != 0xFFFF)
                    break;
                // The packing narrows eight units to eight bytes, and only those eight are stored,
                // so nothing is written beyond the new out.
                _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(x, x));
                out += 8;
                in += 16;
            }
            if (end - in < 2)
                break;
        }
#endif
        const auto b0 = static_cast<unsigned char>(in[0]);
        const auto b1 = static_cast<unsigned char>(in[1]);
        out = unit(m_bigEndian ? char16_t(b0 << 8 | b1) : char16_t(b1 << 8 | b0), out);
        in += 2;
    }
    // Half a unit at the end of the piece is kept for the next call; a piece may therefore have an
    // odd length.
    if (in < end) {
        m_byte = static_cast<unsigned char>(*in);
        m_haveByte = true;
    }
    return out;
}

char *Utf16Decoder::finish(char *out)
{
    // The surrogate came before the odd byte, so it goes out first. Up to six bytes are written in
    // all, and the carried state is cleared.
    if (m_high) {
        out = putUtf8(m_high, out);
        m_high = 0;
    }
    if (m_haveByte) {
        // Half a unit can no longer be completed; U+FFFD, the replacement character, marks its
        // place.
        out = putUtf8(0xFFFD, out);
        m_haveByte = false;
    }
    return out;
}

void appendUtf16(QByteArrayView utf8, bool bigEndian, QByteArray &out)
{
    const qsizetype start = out.size();
    // Two bytes of output per input byte are always enough: ASCII and a stray byte turn one into
    // two, a three-byte sequence needs only two, a four-byte one exactly four. The resize can move
    // the data of out, so utf8 must not be a view into it.
    out.resize(start + 2 * utf8.size());
    char *w = out.data() + start;
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = p + utf8.size();
    while (p < end) {
#if defined(__SSE2__)
        while (end - p >= 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            if (_mm_movemask_epi8(x))
                break;
            const __m128i zero = _mm_setzero_si128();
            // Interleaving with zeros puts each byte in the low half of a unit, the little-endian
            // form; the shift by 8 moves it to the high half for big-endian.
            __m128i lo = _mm_unpacklo_epi8(x, zero);
            __m128i hi = _mm_unpackhi_epi8(x, zero);
            if (bigEndian) {
                lo = _mm_slli_epi16(lo, 8);
                hi = _mm_slli_epi16(hi, 8);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(w), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(w + 16), hi);
            w += 32;
            p += 16;
        }
        if (p >= end)
            break;
#endif
        char32_t cp;
        p += readUtf8(p, end, &cp);
        if (cp >= 0x10000) {
            // Four UTF-8 bytes give two units: the room is there.
            cp -= 0x10000;
            // U+1F600 less 0x10000 is 0xF600; its upper ten bits are 0x3D and its lower ten 0x200,
            // which gives D83D DE00.
            put16(static_cast<char16_t>(0xD800 + (cp >> 10)), bigEndian, w);
            put16(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)), bigEndian, w + 2);
            w += 4;
        } else {
            put16(static_cast<char16_t>(cp), bigEndian, w);
            w += 2;
        }
    }
    // Cuts off the part of the estimate that was not used.
    out.resize(w - out.data());
}

const QList<QByteArray> &legacyEncodings()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    static const QList<QByteArray> names = [] {
        QList<QByteArray> list;
        for (int i = 1250; i <= 1258; ++i)
            list << "windows-" + QByteArray::number(i);
        for (int i = 1; i <= 15; ++i) {
            if (i != 12) // never standardised
                list << "ISO-8859-" + QByteArray::number(i);
        }
        list << "KOI8-R" << "Shift_JIS" << "EUC-KR" << "GBK" << "Big5";
        return list;
    }();
    return names;
}

Result<QByteArray> legacyToUtf8(QByteArrayView in, const QByteArray &name)
{
    // For text that is in memory as a whole; LegacyDecoder does the same piece by piece. An ICU
    // call that receives a failing status does nothing, so one test after the conversion is
    // enough.
    UErrorCode status = U_ZERO_ERROR;
    UConverter *source = ucnv_open(name.constData(), &status);
    if (U_FAILURE(status))
        return failure(QStringLiteral("Unknown encoding %1.").arg(QString::fromLatin1(name)));
    UConverter *target = ucnv_open("UTF-8", &status);
    // No legacy character takes more than three UTF-8 bytes per input byte.
    QByteArray out(3 * in.size() + 16, Qt::Uninitialized);
    char *w = out.data();
    const char *r = in.data();
    // With no pivot buffer of its own the call uses an internal one, which ICU allows only when
    // the whole input is converted at once; hence both reset and flush are true.
    ucnv_convertEx(target, source, &w, out.data() + out.size(), &r, in.data() + in.size(), nullptr, nullptr,
                   nullptr, nullptr, true, true, &status);
    ucnv_close(target);
    ucnv_close(source);
    if (U_FAILURE(status))
        return failure(QString::fromLatin1(u_errorName(status)));
    out.resize(w - out.data());
    return out;
}

// A constructor cannot return a failure, so an unknown name leaves m_source null and feed reports
// it.
LegacyDecoder::LegacyDecoder(const QByteArray &name) : m_name(name)
{
    UErrorCode status = U_ZERO_ERROR;
    m_source = ucnv_open(name.constData(), &status);
    if (U_FAILURE(status)) {
        m_source = nullptr;
        return;
    }
    m_target = ucnv_open("UTF-8", &status);
}

LegacyDecoder::~LegacyDecoder()
{
    if (m_target)
        ucnv_close(m_target);
    if (m_source)
        ucnv_close(m_source);
}

Result<void> LegacyDecoder::feed(QByteArrayView in, bool last, QByteArray &out)
{
    if (!m_source)
        return failure(QStringLiteral("Unknown encoding %1.").arg(QString::fromLatin1(m_name)));
    const char *r = in.data();
    const char *end = r + in.size();
    // Replaces what out held, unlike appendUtf16 and LegacyEncoder::encode, which append.
    out.resize(3 * in.size() + 16);
    qsizetype used = 0;
    while (true) {
        UErrorCode status = U_ZERO_ERROR;
        char *w = out.data() + used;
        // ICU goes from the source encoding through UTF-16 in m_pivot to UTF-8. The pivot pointers
        // are members because units may be left there between calls. Only the first call resets
        // the converters; a later reset would drop a character split between two pieces. last
        // tells ICU that an incomplete character at the end will not be completed.
        ucnv_convertEx(m_target, m_source, &w, out.data() + out.size(), &r, end, m_pivot, &m_pivotSource,
                       &m_pivotTarget, m_pivot + std::size(m_pivot), !m_started, last, &status);
        m_started = true;
        used = w - out.data();
        // r and used already stand behind what was converted, so the next round carries on from
        // there. w is computed anew each time because the resize can move the buffer.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        // out still has its working size here, so after a failure its content must not be used.
        if (U_FAILURE(status))
            return failure(QString::fromLatin1(u_errorName(status)));
        break;
    }
    out.resize(used);
    return {};
}

LegacyEncoder::LegacyEncoder(const QByteArray &name, bool substitute)
{
    UErrorCode status = U_ZERO_ERROR;
    m_converter = ucnv_open(name.constData(), &status);
    if (U_FAILURE(status)) {
        m_converter = nullptr;
        return;
    }
    // Either a character the encoding lacks is replaced by '?', or the conversion stops at it and
    // encode returns false.
    if (substitute) {
        ucnv_setSubstChars(m_converter, "?", 1, &status);
    } else {
        ucnv_setFromUCallBack(m_converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
}

LegacyEncoder::~LegacyEncoder()
{
    if (m_converter)
        ucnv_close(m_converter);
}

bool LegacyEncoder::encode(QByteArrayView utf8, QByteArray &out)
{
    // Through UTF-16 so that bytes outside UTF-8 follow the Windows-1252 rule.
    QByteArray units;
    // Asks for little-endian units because they are read back as UChar, in the order of the
    // processor; this relies on a little-endian one.
    appendUtf16(utf8, false, units);
    const auto *u = reinterpret_cast<const UChar *>(units.constData());
    const int32_t count = static_cast<int32_t>(units.size() / 2);
    const qsizetype start = out.size();
    // Four bytes per unit, and a little more for short input; what is not used is cut off below.
    out.resize(start + 4 * count + 16);
    char *w = out.data() + start;
    const UChar *r = u;
    UErrorCode status = U_ZERO_ERROR;
    // flush is false, so the converter keeps its state and the text may come in several calls.
    ucnv_fromUnicode(m_converter, &w, out.data() + out.size(), &r, u + count, nullptr, false, &status);
    // Done before the status is looked at: when the conversion stops, out keeps what was converted
    // up to the character in question.
    out.resize(w - out.data());
    // The first status stands for a character the encoding does not have, the second for a lone
    // surrogate. Any other failure also returns false but leaves m_unrepresentable alone, so the
    // two cases can be told apart.
    if (status == U_INVALID_CHAR_FOUND || status == U_ILLEGAL_CHAR_FOUND) {
        m_unrepresentable = true;
        return false;
    }
    return U_SUCCESS(status);
}

} // namespace textencoding
