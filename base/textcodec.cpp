/*
 * Classifies bytes as ASCII, valid UTF-8 or neither, and uses that answer to convert between cell
 * bytes, QString and Windows-1252. The classification has a scalar form built on
 * utf8SequenceLength and, on x86, two vector forms built on nibble tables; utf8Content sends short
 * input to the scalar one and long input to the fastest the processor runs. decodeCell, toUtf8,
 * charCount and toWindows1252 judge their input as a whole, so one bad byte makes all of it
 * Windows-1252, whereas typedToWindows1252 judges sequence by sequence. The processor checks and
 * the choice of checker are made once and kept in function statics.
 */
#include "base/textcodec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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
    // Outside 0x80..0x9F the byte and its code point are the same number: 0xE9 gives U+00E9, while
    // 0x80 goes through the table to U+20AC.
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
        // memcpy reads the word from any address, aligned or not. The mask keeps the top bit of
        // each byte, so byte order does not matter; a hit only says that one of the eight is not
        // ASCII, and the byte loop below finds which.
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
    // Empty input counts as ASCII: the scan starts at its own end.
    return skipAscii(p, p + bytes.size()) == p + bytes.size();
}

namespace {

// Jumps from one non-ASCII byte to the next and stops at the first bad one. A valid sequence is
// stepped over whole, so a continuation byte met here is a stray one and gets length 0.
Utf8Content checkScalar(const unsigned char *p, std::size_t size)
{
    const auto *end = p + size;
    bool multiByte = false;
    while (true) {
        p = skipAscii(p, end);
        if (p == end)
            break;
        const int length = utf8SequenceLength(p, end);
        if (length == 0)
            return Utf8Content::Invalid;
        multiByte = true;
        p += length;
    }
    return multiByte ? Utf8Content::MultiByte : Utf8Content::Ascii;
}

#if defined(__x86_64__) || defined(__i386__)
#define VARNELO_X86 1
// The target attribute lets single functions use these instructions while the rest is built for
// the baseline processor. Such a function may run only after haveSsse3 or haveAvx2 has said yes.
#define VARNELO_SSSE3 __attribute__((target("ssse3")))
#define VARNELO_AVX2 __attribute__((target("avx2")))

// The vector check looks up, for each byte, what the pair it ends with (the
// byte before it and its own high nibble) may be wrong in: one table on the
// previous byte's high nibble, one on its low nibble, one on the byte's own
// high nibble. A bit set in all three is an error, except kTwoConts, which
// must be set exactly where the byte two or three back starts a three- or
// four-byte sequence.
constexpr char kTooShort = 1 << 0;  // a lead byte not followed by a continuation
constexpr char kTooLong = 1 << 1;   // ASCII followed by a continuation
constexpr char kOverlong3 = 1 << 2; // E0 80..9F
constexpr char kTooLarge = 1 << 3;  // F4 90..BF, F5.. followed by 90..BF
constexpr char kSurrogate = 1 << 4; // ED A0..BF
constexpr char kOverlong2 = 1 << 5; // C0, C1
constexpr char kTooLarge1000 = 1 << 6; // F5.. followed by 80..8F
// Can share its bit with kTooLarge1000: the low nibble of the lead byte tells the two apart (0
// here, 5 and up there), and both are errors anyway.
constexpr char kOverlong4 = 1 << 6;    // F0 80..8F
constexpr char kTwoConts = static_cast<char>(1 << 7); // a continuation after a continuation
// The checks that do not depend on the previous byte's low nibble. Every entry of the low-nibble
// table carries them, or the AND of the three tables would lose them.
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;

// Entries 0..7 stand for ASCII, 8..B for a continuation, C..F for lead bytes. For F4 90 the entry
// F, the low-nibble entry 4 and the second-byte entry 9 share kTooLarge, an error; for F4 80 the
// entry 8 lacks that bit and nothing remains.
#define VARNELO_BYTE1_HIGH                                                                                          \
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts, kTwoConts,         \
        kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,              \
        kTooShort | kTooLarge | kTooLarge1000 | kOverlong4
#define VARNELO_BYTE1_LOW                                                                                           \
    kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge,       \
        kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000, \
        kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000, \
        kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,                                    \
        kCarry | kTooLarge | kTooLarge1000 | kSurrogate, kCarry | kTooLarge | kTooLarge1000,                       \
        kCarry | kTooLarge | kTooLarge1000
// Only entries 8..B are continuations. The others hold kTooShort alone, which survives the AND
// just when the previous byte is a lead.
#define VARNELO_BYTE2_HIGH                                                                                          \
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,                        \
        kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,                                \
        kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,                                                 \
        kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                                                 \
        kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort
// A block ending in these bytes or above leaves a sequence open: 0xC0 in the
// last place, 0xE0 in the one before, 0xF0 in the one before that.
#define VARNELO_LAST_COMPLETE                                                                                       \
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF), static_cast<char>(0xDF),          \
        static_cast<char>(0xBF)

// What one block hands to the next. error only ever gains bits and is read once at the end;
// previous supplies the bytes before the next block; incomplete is nonzero when the last block
// ended inside a sequence.
struct Ssse3State {
    __m128i error;
    __m128i previous;
    __m128i incomplete;
    bool multiByte;
};

VARNELO_SSSE3 inline __m128i highNibbles(__m128i x)
{
    // There is no shift for single bytes, so the 16-bit shift drags in bits of the neighbour; the
    // mask removes them. It also keeps the top bit clear, with which the shuffle would return 0
    // instead of a table entry.
    return _mm_and_si128(_mm_srli_epi16(x, 4), _mm_set1_epi8(0x0F));
}

VARNELO_SSSE3 inline void stepSsse3(__m128i input, Ssse3State &s)
{
    // An ASCII block cannot finish a sequence, so one left open by the block before becomes an
    // error here. previous must still be set, since the next block looks back into it.
    if (_mm_movemask_epi8(input) == 0) {
        s.error = _mm_or_si128(s.error, s.incomplete);
        s.incomplete = _mm_setzero_si128();
        s.previous = input;
        return;
    }
    // The input moved up by one byte, with the last byte of the previous block in front, so that
    // each position holds the byte before it. The shifts by 14 and 13 below do the same for two
    // and three back.
    const __m128i prev1 = _mm_alignr_epi8(input, s.previous, 15);
    const __m128i byte1High = _mm_shuffle_epi8(_mm_setr_epi8(VARNELO_BYTE1_HIGH), highNibbles(prev1));
    const __m128i byte1Low = _mm_shuffle_epi8(_mm_setr_epi8(VARNELO_BYTE1_LOW), _mm_and_si128(prev1, _mm_set1_epi8(0x0F)));
    const __m128i byte2High = _mm_shuffle_epi8(_mm_setr_epi8(VARNELO_BYTE2_HIGH), highNibbles(input));
    // Take E2 82 AC. At 82 the tables share no bit. At AC the previous byte is a continuation too,
    // so kTwoConts is left; E2 two back sets the same bit in must23, and the XOR gives 0.
    const __m128i special = _mm_and_si128(_mm_and_si128(byte1High, byte1Low), byte2High);
    const __m128i prev2 = _mm_alignr_epi8(input, s.previous, 14);
    const __m128i prev3 = _mm_alignr_epi8(input, s.previous, 13);
    // Saturating subtraction leaves the top bit set exactly for 0xE0.. two
    // back and 0xF0.. three back.
    const __m128i must23 = _mm_and_si128(_mm_or_si128(_mm_subs_epu8(prev2, _mm_set1_epi8(0xE0 - 0x80)),
                                                      _mm_subs_epu8(prev3, _mm_set1_epi8(0xF0 - 0x80))),
                                         _mm_set1_epi8(static_cast<char>(0x80)));
    // The XOR catches both faults: a continuation too many (special without must23) and a missing
    // third or fourth byte (must23 without special).
    s.error = _mm_or_si128(s.error, _mm_xor_si128(must23, special));
    // Nonzero only where one of the last three bytes exceeds its limit: a block ending in E2 82
    // has E2 above DF in the last place but one. It matters only if ASCII or the end follows;
    // otherwise the next block's look back checks the same bytes.
    s.incomplete = _mm_subs_epu8(input, _mm_setr_epi8(VARNELO_LAST_COMPLETE));
    s.previous = input;
    s.multiByte = true;
}

// Keeps going after an error and tests the gathered bits once at the end, which spares a branch
// per block. Input goes 64 bytes at a time, then 16, then as one padded tail.
VARNELO_SSSE3 Utf8Content checkSsse3(const unsigned char *p, std::size_t size)
{
    Ssse3State s{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), false};
    const unsigned char *end = p + size;
    for (; end - p >= 64; p += 64) {
        const auto *v = reinterpret_cast<const __m128i *>(p);
        const __m128i a = _mm_loadu_si128(v);
        const __m128i b = _mm_loadu_si128(v + 1);
        const __m128i c = _mm_loadu_si128(v + 2);
        const __m128i d = _mm_loadu_si128(v + 3);
        // The shortcut of stepSsse3 for four blocks at once. Only the last of them can be looked
        // back into, so only d is kept as previous.
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
            s.error = _mm_or_si128(s.error, s.incomplete);
            s.incomplete = _mm_setzero_si128();
            s.previous = d;
            continue;
        }
        stepSsse3(a, s);
        stepSsse3(b, s);
        stepSsse3(c, s);
        stepSsse3(d, s);
    }
    for (; end - p >= 16; p += 16)
        stepSsse3(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), s);
    if (p < end) {
        // The padding is ASCII: a sequence the end cuts off shows as too short.
        alignas(16) unsigned char tail[16] = {};
        std::memcpy(tail, p, static_cast<std::size_t>(end - p));
        stepSsse3(_mm_load_si128(reinterpret_cast<const __m128i *>(tail)), s);
    }
    // Needed when the input ends exactly on a block edge: no tail ran then, and nothing else has
    // looked at a sequence left open there.
    s.error = _mm_or_si128(s.error, s.incomplete);
    // The comparison gives 0xFF for each zero byte, so the mask is 0xFFFF only if no position ever
    // had an error bit.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(s.error, _mm_setzero_si128())) != 0xFFFF)
        return Utf8Content::Invalid;
    return s.multiByte ? Utf8Content::MultiByte : Utf8Content::Ascii;
}

struct Avx2State {
    __m256i error;
    __m256i previous;
    __m256i incomplete;
    bool multiByte;
};

VARNELO_AVX2 inline __m256i highNibbles(__m256i x)
{
    return _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0F));
}

VARNELO_AVX2 inline __m256i twice(__m128i x)
{
    // The 256-bit shuffle looks each half up in its own 16 bytes, so both halves need the table.
    return _mm256_broadcastsi128_si256(x);
}

VARNELO_AVX2 inline void stepAvx2(__m256i input, Avx2State &s)
{
    if (_mm256_movemask_epi8(input) == 0) {
        s.error = _mm256_or_si256(s.error, s.incomplete);
        s.incomplete = _mm256_setzero_si256();
        s.previous = input;
        return;
    }
    // The bytes before each lane's: the previous block's high lane, then
    // this block's low lane.
    const __m256i before = _mm256_permute2x128_si256(s.previous, input, 0x21);
    // alignr also works on each 128-bit half alone, which is why before has to hold the right
    // neighbour for both halves.
    const __m256i prev1 = _mm256_alignr_epi8(input, before, 15);
    const __m256i prev2 = _mm256_alignr_epi8(input, before, 14);
    const __m256i prev3 = _mm256_alignr_epi8(input, before, 13);
    const __m256i byte1High = _mm256_shuffle_epi8(twice(_mm_setr_epi8(VARNELO_BYTE1_HIGH)), highNibbles(prev1));
    const __m256i byte1Low
        = _mm256_shuffle_epi8(twice(_mm_setr_epi8(VARNELO_BYTE1_LOW)), _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
    const __m256i byte2High = _mm256_shuffle_epi8(twice(_mm_setr_epi8(VARNELO_BYTE2_HIGH)), highNibbles(input));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);
    const __m256i must23
        = _mm256_and_si256(_mm256_or_si256(_mm256_subs_epu8(prev2, _mm256_set1_epi8(0xE0 - 0x80)),
                                           _mm256_subs_epu8(prev3, _mm256_set1_epi8(0xF0 - 0x80))),
                           _mm256_set1_epi8(static_cast<char>(0x80)));
    s.error = _mm256_or_si256(s.error, _mm256_xor_si256(must23, special));
    // The lower half is compared with 0xFF, which no byte exceeds, because only the last three of
    // the 32 bytes can leave a sequence open.
    s.incomplete = _mm256_subs_epu8(input, _mm256_set_m128i(_mm_setr_epi8(VARNELO_LAST_COMPLETE), _mm_set1_epi8(-1)));
    s.previous = input;
    s.multiByte = true;
}

VARNELO_AVX2 Utf8Content checkAvx2(const unsigned char *p, std::size_t size)
{
    Avx2State s{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), false};
    const unsigned char *end = p + size;
    for (; end - p >= 64; p += 64) {
        const auto *v = reinterpret_cast<const __m256i *>(p);
        const __m256i a = _mm256_loadu_si256(v);
        const __m256i b = _mm256_loadu_si256(v + 1);
        if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0) {
            s.error = _mm256_or_si256(s.error, s.incomplete);
            s.incomplete = _mm256_setzero_si256();
            s.previous = b;
            continue;
        }
        stepAvx2(a, s);
        stepAvx2(b, s);
    }
    if (p < end) {
        // At most 63 bytes remain, so at least one zero follows them in the buffer.
        alignas(32) unsigned char tail[64] = {};
        std::memcpy(tail, p, static_cast<std::size_t>(end - p));
        stepAvx2(_mm256_load_si256(reinterpret_cast<const __m256i *>(tail)), s);
        // With 32 bytes or fewer the second half is padding alone and is skipped. If exactly 32
        // remain, a sequence cut off there is caught by the incomplete test below.
        if (end - p > 32)
            stepAvx2(_mm256_load_si256(reinterpret_cast<const __m256i *>(tail + 32)), s);
    }
    s.error = _mm256_or_si256(s.error, s.incomplete);
    if (!_mm256_testz_si256(s.error, s.error))
        return Utf8Content::Invalid;
    return s.multiByte ? Utf8Content::MultiByte : Utf8Content::Ascii;
}

bool haveSsse3()
{
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// The choice is made on the first call and kept, so later calls cost no more than reading a
// pointer.
Utf8Checker bestChecker()
{
    static const Utf8Checker best = [] {
#if VARNELO_X86
        if (haveAvx2())
            return &checkAvx2;
        if (haveSsse3())
            return &checkSsse3;
#endif
        return &checkScalar;
    }();
    return best;
}

// Below this a short cell is done before the vector check has started.
constexpr qsizetype kVectorFrom = 64;

} // namespace

// The caller must test the result before using it: it is null for the vector kinds on a processor
// without them and on other architectures.
Utf8Checker utf8Checker(Utf8CheckKind kind)
{
    switch (kind) {
    case Utf8CheckKind::Scalar: return &checkScalar;
#if VARNELO_X86
    case Utf8CheckKind::Ssse3: return haveSsse3() ? &checkSsse3 : nullptr;
    case Utf8CheckKind::Avx2: return haveAvx2() ? &checkAvx2 : nullptr;
#else
    case Utf8CheckKind::Ssse3:
    case Utf8CheckKind::Avx2: return nullptr;
#endif
    }
    return nullptr;
}

Utf8Content utf8Content(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto size = static_cast<std::size_t>(bytes.size());
    // A cell of 63 bytes goes to the scalar check, one of 64 to the vector check.
    return bytes.size() < kVectorFrom ? checkScalar(p, size) : bestChecker()(p, size);
}

bool isValidUtf8(QByteArrayView bytes)
{
    return utf8Content(bytes) != Utf8Content::Invalid;
}

int utf8SequenceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char c = *p;
    int extra;
    char32_t cp;
    // The lead byte alone fixes how many bytes follow and gives the top bits of the code point.
    // ASCII, a continuation byte and F8..FF match no pattern.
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
    // The sequence needs extra + 1 bytes: E2 82 with nothing after it has 2 left and extra is 2,
    // so it is refused before p[2] would be read.
    if (end - p <= extra)
        return 0;
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The smallest code point that needs 1, 2 or 3 extra bytes. It refuses overlong forms, such as
    // C0 80, which would give 0. Surrogates and values above 0x10FFFF are no characters in UTF-8
    // either.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return extra + 1;
}

namespace {

// The Windows-1252 byte for a code point, 0 when there is none.
unsigned char windows1252Byte(char32_t cp)
{
    // Code point 0 gives 0 as well, the same as no match, so a caller that can meet a NUL has to
    // tell the two apart itself.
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
    // Indexed by the length, which must be 2..4 as returned by utf8SequenceLength; nothing is
    // checked again here.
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
    // Bytes from copied up to p are passed on unchanged but not yet appended. They go out in one
    // run when a sequence has to be replaced or the input ends.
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
            // Held back only if all bytes after the lead are continuations. A piece ending in E2
            // 82 returns 2; one ending in E2 41 can no longer become a sequence and stays as it
            // is.
            if (!last && end - p < want) {
                bool continuing = true;
                for (const auto *q = p + 1; q < end; ++q)
                    continuing = continuing && (*q & 0xC0) == 0x80;
                if (continuing) {
                    flush(p);
                    return end - p;
                }
            }
            // The byte stays in the pending run, so it reaches out unchanged.
            ++p;
            continue;
        }
        flush(p);
        // The code point is at least 0x80 here, so 0 can only mean that there is no such byte. C3
        // A9 becomes E9.
        const unsigned char b = windows1252Byte(decodeSequence(p, length));
        // Only ever set to true, so one flag can serve a series of pieces; the caller clears it
        // beforehand.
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
    // Every Windows-1252 byte becomes exactly one UTF-16 unit, so the size is known and the loop
    // fills all of it.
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
        // Goes back at most three bytes, as far as the lead of a four-byte sequence can be. For E2
        // 82 AC with a limit of 2 it ends at E2, and end becomes 0. If there are continuation
        // bytes all the way, the text is not UTF-8 and the limit stays where it was.
        while (back > 0 && end - back < 3 && (static_cast<unsigned char>(bytes[back]) & 0xC0) == 0x80)
            --back;
        if ((static_cast<unsigned char>(bytes[back]) & 0xC0) != 0x80)
            end = back;
    }
    // Text without a line feed is one line. The line feed that would begin line maxLines + 1 ends
    // the prefix and is left out: with two lines allowed, "a\nb\nc" gives "a\nb".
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
    // Only bytes that are not UTF-8 take the way through QString, where each is read as
    // Windows-1252.
    if (isAscii(bytes) || isValidUtf8(bytes))
        return bytes.toByteArray();
    return decodeCell(bytes).toUtf8();
}

qsizetype charCount(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return bytes.size();
    // Such bytes are shown as Windows-1252, one character each.
    if (!isValidUtf8(bytes))
        return bytes.size();
    // Every code point has exactly one byte that is not a continuation, so E2 82 AC counts as 1. A
    // character beyond U+FFFF also counts as 1, though QString holds it as two units.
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
        // A 0 from windows1252Byte means no match unless the character is itself NUL, which has to
        // be kept.
        if (b != 0 || u == 0) {
            out.append(static_cast<char>(b));
        } else {
            // A surrogate pair is one character and gets a single '?', so its second half is
            // skipped.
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
