/*
 * Checks text as UTF-8 and as XML characters and appends it to a Block in the form its context
 * needs: unchanged, as a CDATA section or with escapes. AppendXml does the writing; it checks raw
 * and CDATA text whole beforehand, but escaped text while copying. It and CheckUtf8 rest on the
 * same decoder. Two stricter tests, for identifiers and for times, append nothing and only answer
 * yes or no.
 */
#include "runtime/xml_text.h"

#include <array>
#include <cstring>

#include "platform/errors.h"

namespace pinscribe::rt {
namespace {

// Decodes one multi-byte UTF-8 sequence at p (first byte >= 0x80); 0 length if invalid.
struct Decoded {
  uint32_t code_point;
  size_t length;
};

// E2 82 AC gives 0x2, then 0x82, then 0x20AC. The minimum refuses longer forms than a code point
// needs, such as E0 80 80; surrogates and values above 0x10FFFF fail the same test.
Decoded DecodeMultiByte(const unsigned char* p, const unsigned char* end) {
  const unsigned char b0 = p[0];
  size_t length;
  uint32_t cp;
  uint32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07u, min = 0x10000;
  } else {
    return {0, 0};
  }
  // Must come before the loop, which would otherwise read past end on a cut sequence.
  if (static_cast<size_t>(end - p) < length) return {0, 0};
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0u) != 0x80u) return {0, 0};
    cp = cp << 6 | (p[i] & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, length};
}

// Bytes that need no look in any escaping context: printable ASCII but & < > " and the
// controls.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[c] = c != '&' && c != '<' && c != '>' && c != '"';
  return plain;
}();

bool XmlAllowsAscii(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; }

bool XmlAllows(uint32_t cp) { return cp != 0xFFFE && cp != 0xFFFF; }

// The escape for an ASCII byte in context, or null when it goes as it is.
const char* EscapeFor(unsigned char c, XmlContext context) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    // XML readers turn a bare CR into LF, so it is escaped in content too.
    case '\r': return "&#13;";
    case '"': return context == XmlContext::kAttribute ? "&quot;" : nullptr;
    case '\t': return context == XmlContext::kAttribute ? "&#9;" : nullptr;
    case '\n': return context == XmlContext::kAttribute ? "&#10;" : nullptr;
    default: return nullptr;
  }
}

// The text a]]>b becomes two sections, one holding a]] and the next >b, which a reader joins
// again.
int32_t AppendCdata(Block& out, const char* text, size_t size) {
  out.Literal("<![CDATA[");
  const char* p = text;
  const char* end = text + size;
  // "]]>" would end the section: close it after "]]" and open a new one before ">".
  for (;;) {
    const char* hit = nullptr;
    for (const char* q = p; q + 3 <= end; ++q) {
      if (q[0] == ']' && q[1] == ']' && q[2] == '>') {
        hit = q;
        break;
      }
    }
    if (hit == nullptr) break;
    out.Bytes(p, static_cast<size_t>(hit + 2 - p));
    out.Literal("]]><![CDATA[");
    p = hit + 2;
  }
  out.Bytes(p, static_cast<size_t>(end - p));
  out.Literal("]]>");
  return 0;
}

// Advances p past n digits even when the value is out of range. The loop stops at a NUL, so a
// short string isn't read beyond its end.
bool Digits(const char*& p, int n, int min, int max) {
  int value = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    value = value * 10 + (p[i] - '0');
  }
  p += n;
  return value >= min && value <= max;
}

}  // namespace

// A forbidden character is only noted, since invalid UTF-8 further on takes precedence.
int32_t CheckUtf8(const char* text, size_t size, bool xml_characters) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + size;
  int32_t forbidden = 0;
  while (p < end) {
    if (*p < 0x80) {
      if (xml_characters && !XmlAllowsAscii(*p)) forbidden = E_FORBIDDEN_CHARACTER;
      ++p;
      continue;
    }
    const Decoded d = DecodeMultiByte(p, end);
    if (d.length == 0) return E_INVALID_UTF8;
    if (xml_characters && !XmlAllows(d.code_point)) forbidden = E_FORBIDDEN_CHARACTER;
    p += d.length;
  }
  return forbidden;
}

// In the escaping contexts a refusal can come after earlier runs were appended, so the caller must
// drop what out gained.
int32_t AppendXml(Block& out, const char* text, size_t size, XmlContext context) {
  if (context == XmlContext::kRaw || context == XmlContext::kCdata) {
    if (const int32_t code = CheckUtf8(text, size, context == XmlContext::kCdata)) return code;
    if (context == XmlContext::kCdata) return AppendCdata(out, text, size);
    out.Bytes(text, size);
    return 0;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + size;
  const auto* run = p;  // start of the bytes that go out unchanged
  auto flush_run = [&](const unsigned char* upto) {
    out.Bytes(reinterpret_cast<const char*>(run), static_cast<size_t>(upto - run));
  };
  while (p < end) {
    // Most bytes are plain ASCII that goes out as it is: skip them by table.
    while (p < end && kPlain[*p]) ++p;
    if (p == end) break;
    const unsigned char c = *p;
    if (c >= 0x80) {
      const Decoded d = DecodeMultiByte(p, end);
      if (d.length == 0) return E_INVALID_UTF8;
      if (!XmlAllows(d.code_point)) return E_FORBIDDEN_CHARACTER;
      p += d.length;
      continue;
    }
    if (!XmlAllowsAscii(c)) return E_FORBIDDEN_CHARACTER;
    if (const char* escape = EscapeFor(c, context)) {
      // For a&b this sends a, then the escape, and restarts the run at b.
      flush_run(p);
      out.Bytes(escape, std::strlen(escape));
      run = ++p;
      continue;
    }
    ++p;
  }
  flush_run(p);
  return 0;
}

bool IsIdentifier(const char* text) {
  if (text == nullptr || text[0] == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Non-ASCII bytes pass as letters here; the final CheckUtf8 judges them.
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
    const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!(letter || (p != text && other))) return false;
  }
  return CheckUtf8(text, std::strlen(text), true) == 0;
}

// Accepts a year, a year and month, or a full date, which may go on with T and hh:mm:ss, a
// fraction, and Z or an offset. A time of 10:00 without seconds fails, as does an offset of +0200
// without its colon. text must not be null.
bool IsIsoTime(const char* text) {
  const char* p = text;
  if (!Digits(p, 4, 1, 9999)) return false;
  if (*p == '\0') return true;
  if (*p++ != '-' || !Digits(p, 2, 1, 12)) return false;
  if (*p == '\0') return true;
  if (*p++ != '-' || !Digits(p, 2, 1, 31)) return false;
  if (*p == '\0') return true;
  if (*p++ != 'T' || !Digits(p, 2, 0, 23) || *p++ != ':' || !Digits(p, 2, 0, 59) ||
      *p++ != ':' || !Digits(p, 2, 0, 59)) {
    return false;
  }
  if (*p == '.') {
    ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
  }
  if (*p == 'Z') return p[1] == '\0';
  if (*p == '+' || *p == '-') {
    ++p;
    return Digits(p, 2, 0, 14) && *p++ == ':' && Digits(p, 2, 0, 59) && *p == '\0';
  }
  return *p == '\0';
}

}  // namespace pinscribe::rt
