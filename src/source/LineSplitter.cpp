// Line ends for the OBJ parser, which cuts its lines in place: found 64 bytes at a time as a bit mask (SSE2 where
// the target has it), after the structural index of Langdale and Lemire, "Parsing Gigabytes of JSON per Second"
// (2019); and the last line of a source, trimmed.
#include "source/source.h"
#include "source/Text.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define OBJIMPORTER_SPLIT_SSE2 1
#endif

namespace {

constexpr size_t kBlock = 64; // one bit of a 64-bit mask per byte

// 1 for the bytes that end a line.
struct TerminatorTable {
    bool m_is[256] = {};
    constexpr TerminatorTable() {
        m_is[0] = true;
        m_is[static_cast<unsigned char>('\n')] = true;
        m_is[static_cast<unsigned char>('\r')] = true;
    }
};
constexpr TerminatorTable kTerminators;

inline unsigned LowestBit(uint64_t m) {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctzll(m));
#else
    unsigned n = 0;
    while (!(m & 1)) {
        m >>= 1;
        ++n;
    }
    return n;
#endif
}

// Bit i set when p[i] ends a line, for i < n (n <= 64).
inline uint64_t TerminatorMaskTail(const char* p, size_t n) {
    uint64_t m = 0;
    for (size_t i = 0; i < n; ++i) m |= uint64_t(kTerminators.m_is[static_cast<unsigned char>(p[i])]) << i;
    return m;
}

inline uint64_t TerminatorMask64(const char* p) {
#if defined(OBJIMPORTER_SPLIT_SSE2)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    uint64_t m = 0;
    for (int i = 0; i < 4; ++i) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, zero));
        m |= uint64_t(static_cast<uint32_t>(_mm_movemask_epi8(hit))) << (16 * i);
    }
    return m;
#else
    return TerminatorMaskTail(p, kBlock);
#endif
}

// The line [start, end) without its surrounding blanks, zero-terminated in place.
inline char* TrimInPlace(char* pStart, char* pEnd) {
    const std::string_view line = objsource::TrimBlanks(std::string_view(pStart, size_t(pEnd - pStart)));
    char* const pFirst = pStart + (line.data() - pStart);
    pFirst[line.size()] = '\0';
    return pFirst;
}

} // namespace

char* FindLineEnd(char* p, const char* pLimit) {
#if defined(OBJIMPORTER_SPLIT_SSE2)
    for (; pLimit - p >= static_cast<ptrdiff_t>(kBlock); p += kBlock)
        if (uint64_t mask = TerminatorMask64(p)) return p + LowestBit(mask);
#endif
    while (!kTerminators.m_is[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

void HandOverLastLine(std::vector<char>& carry, LineSink sink, void* pContext) {
    if (carry.empty()) return;
    carry.push_back('\0');
    char* pStart = carry.data();
    sink(pContext, TrimInPlace(pStart, pStart + carry.size() - 1));
    carry.clear();
}
