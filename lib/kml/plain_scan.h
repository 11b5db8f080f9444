// Finding the first byte of a text that is not plain: the one loop every escaped text
// spends its time in. Plain is printable ASCII but & < > ", which no escaping context
// changes and which is always valid UTF-8 and allowed in XML.
#ifndef PINSCRIBE_KML_PLAIN_SCAN_H
#define PINSCRIBE_KML_PLAIN_SCAN_H

#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pinscribe::rt {

inline constexpr auto kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[c] = c != '&' && c != '<' && c != '>' && c != '"';
  return plain;
}();

// A byte at a time, by table: every target.
inline const unsigned char* SkipPlainBytes(const unsigned char* p, const unsigned char* end) {
  while (p < end && kPlainBytes[*p]) ++p;
  return p;
}

#if defined(__SSE2__)
// A bit for each of the 16 bytes at p that is not plain.
inline unsigned OddBytes(const unsigned char* p) {
  const __m128i below_space = _mm_set1_epi8(0x20);  // signed: bytes from 0x80 are below too
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<');
  const __m128i gt = _mm_set1_epi8('>'), quote = _mm_set1_epi8('"');
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i odd = _mm_or_si128(
      _mm_or_si128(_mm_cmplt_epi8(v, below_space), _mm_cmpeq_epi8(v, del)),
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)),
                   _mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, quote))));
  return static_cast<unsigned>(_mm_movemask_epi8(odd));
}

// 16 bytes at a time; a text of 16 or more ends with its last 16, overlapping bytes seen
// already, and a shorter one goes by the table.
inline const unsigned char* SkipPlain(const unsigned char* p, const unsigned char* end) {
  if (end - p < 16) return SkipPlainBytes(p, end);
  for (; end - p >= 16; p += 16)
    if (const unsigned mask = OddBytes(p)) return p + std::countr_zero(mask);
  if (p == end) return end;
  const unsigned tail = OddBytes(end - 16) >> (16 - (end - p));
  return tail != 0 ? p + std::countr_zero(tail) : end;
}
#else
inline const unsigned char* SkipPlain(const unsigned char* p, const unsigned char* end) {
  return SkipPlainBytes(p, end);
}
#endif

}  // namespace pinscribe::rt

#endif
