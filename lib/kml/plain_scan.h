// Finding the first byte of a text that is not plain: the one loop every escaped text
// spends its time in. Plain is printable ASCII but & < > ", which no escaping context
// changes and which is always valid UTF-8 and allowed in XML.
#ifndef PINSCRIBE_KML_PLAIN_SCAN_H
#define PINSCRIBE_KML_PLAIN_SCAN_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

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

// What the short-text copies below take: texts of fewer bytes, and room for this many.
inline constexpr size_t kShortPlain = 16;

// A NUL-terminated text copied to out (room for kShortPlain bytes) when it is plain and
// shorter than kShortPlain, its end there returned; null for any other.
inline char* CopyShortPlainBytes(const char* text, char* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t n = 0;
  // The NUL is not plain: the scan ends at it, never past it.
  for (; n < kShortPlain && kPlainBytes[p[n]]; ++n) out[n] = text[n];
  return n < kShortPlain && p[n] == '\0' ? out + n : nullptr;
}

#if defined(__SSE2__)
// A bit for each of the 16 bytes of v that is not plain.
inline unsigned OddBytesOf(__m128i v) {
  const __m128i below_space = _mm_set1_epi8(0x20);  // signed: bytes from 0x80 are below too
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<');
  const __m128i gt = _mm_set1_epi8('>'), quote = _mm_set1_epi8('"');
  const __m128i odd = _mm_or_si128(
      _mm_or_si128(_mm_cmplt_epi8(v, below_space), _mm_cmpeq_epi8(v, del)),
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)),
                   _mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, quote))));
  return static_cast<unsigned>(_mm_movemask_epi8(odd));
}

// A bit for each of the 16 bytes at p that is not plain.
inline unsigned OddBytes(const unsigned char* p) {
  return OddBytesOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// CopyShortPlainBytes in one look at 16 bytes and one 16-byte store. The 16 bytes may go
// past the NUL, but never into another page (a page is readable whole or not at all),
// where the bytes are copied one at a time: the sanitizers are not to count those reads.
__attribute__((no_sanitize("address", "thread"))) inline char* CopyShortPlain(const char* text,
                                                                             char* out) {
  constexpr uintptr_t kPage = 4096;
  if ((reinterpret_cast<uintptr_t>(text) & (kPage - 1)) > kPage - kShortPlain) {
    return CopyShortPlainBytes(text, out);
  }
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const unsigned odd = OddBytesOf(v);
  if (odd == 0) return nullptr;  // 16 plain bytes: not short
  const int n = std::countr_zero(odd);
  if (text[n] != '\0') return nullptr;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
  return out + n;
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
inline char* CopyShortPlain(const char* text, char* out) { return CopyShortPlainBytes(text, out); }
#endif

}  // namespace pinscribe::rt

#endif
