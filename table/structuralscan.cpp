#include "table/structuralscan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VARNELO_X86 1
#endif

namespace structuralscan {
namespace {

inline std::uint64_t prefixXorPortable(std::uint64_t x)
{
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// quotes: bit per '"'; special: bit per separator, CR or LF; inside: prefix
// XOR of quotes (1 from an opening quote up to, not including, its close).
inline BlockMasks finish(std::uint64_t quotes, std::uint64_t special, std::uint64_t inside, Carry &carry)
{
    if (carry.inside)
        inside = ~inside;
    BlockMasks m;
    m.structural = special & ~inside;
    const std::uint64_t close = quotes & ~inside;
    const std::uint64_t open = quotes & inside;
    const std::uint64_t afterStructural = (m.structural << 1) | std::uint64_t(carry.afterStructural);
    const std::uint64_t afterClose = (close << 1) | std::uint64_t(carry.afterClose);
    // An opening quote that does not start a field (nor continue a doubled
    // quote), and a byte after a closing quote that neither ends the field
    // nor doubles the quote.
    m.irregular = (open & ~afterStructural & ~afterClose) | (afterClose & ~m.structural & ~open);
    carry.inside = inside >> 63;
    carry.afterStructural = m.structural >> 63;
    carry.afterClose = close >> 63;
    return m;
}

BlockMasks scanPortable(const char *p, char separator, Carry &carry)
{
    std::uint64_t quotes = 0;
    std::uint64_t special = 0;
    for (int i = 0; i < 64; ++i) {
        const char c = p[i];
        quotes |= std::uint64_t(c == '"') << i;
        special |= std::uint64_t(c == separator || c == '\r' || c == '\n') << i;
    }
    return finish(quotes, special, prefixXorPortable(quotes), carry);
}

#if VARNELO_X86
#define VARNELO_AVX2 __attribute__((target("avx2,pclmul")))

VARNELO_AVX2 inline std::uint64_t bits64(__m256i lo, __m256i hi)
{
    return std::uint64_t(std::uint32_t(_mm256_movemask_epi8(lo)))
         | (std::uint64_t(std::uint32_t(_mm256_movemask_epi8(hi))) << 32);
}

VARNELO_AVX2 inline __m256i specials(__m256i x, __m256i sep)
{
    return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, sep), _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\r'))),
                           _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\n')));
}

VARNELO_AVX2 BlockMasks scanAvx2(const char *p, char separator, Carry &carry)
{
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i sep = _mm256_set1_epi8(separator);
    const std::uint64_t quotes = bits64(_mm256_cmpeq_epi8(lo, quote), _mm256_cmpeq_epi8(hi, quote));
    const std::uint64_t special = bits64(specials(lo, sep), specials(hi, sep));
    // Carry-less multiplication by all ones is the prefix XOR.
    const __m128i product = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(quotes)),
                                                 _mm_set1_epi8(static_cast<char>(0xFF)), 0);
    const auto inside = static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
    return finish(quotes, special, inside, carry);
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul");
    return have;
}
#endif

} // namespace

BlockScanner scanner(Kind kind)
{
    switch (kind) {
    case Kind::Portable: return &scanPortable;
    case Kind::Avx2:
#if VARNELO_X86
        return haveAvx2() ? &scanAvx2 : nullptr;
#else
        return nullptr;
#endif
    }
    return nullptr;
}

Kind bestKind()
{
#if VARNELO_X86
    if (haveAvx2())
        return Kind::Avx2;
#endif
    return Kind::Portable;
}

BlockScanner bestScanner()
{
    return scanner(bestKind());
}

} // namespace structuralscan
