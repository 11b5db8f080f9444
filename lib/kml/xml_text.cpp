#include "kml/xml_text.h"

#include <array>
#include <cstring>

#include "kml/plain_scan.h"
#include "platform/errors.h"

namespace pinscribe::rt {
namespace {

// Decodes one multi-byte UTF-8 sequence at p (first byte >= 0x80); 0 length if invalid.
struct Decoded {
  uint32_t code_point;
  size_t length;
};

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
  if (static_cast<size_t>(end - p) < length) return {0, 0};
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0u) != 0x80u) return {0, 0};
    cp = cp << 6 | (p[i] & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, length};
}

bool XmlAllowsAscii(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; }

bool XmlAllows(uint32_t cp) { return cp != 0xFFFE && cp != 0xFFFF; }

// The escape for an ASCII byte in context, or null when it goes as it is.
const char* EscapeFor(unsigned char c, XmlContext context) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '\r': return "&#13;";
    case '"': return context == XmlContext::kAttribute ? "&quot;" : nullptr;
    case '\t': return context == XmlContext::kAttribute ? "&#9;" : nullptr;
    case '\n': return context == XmlContext::kAttribute ? "&#10;" : nullptr;
    default: return nullptr;
  }
}

// The name characters of XML 1.0 (fifth edition), less ':' as in an xs:ID.
constexpr bool IsNameStart(uint32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

constexpr bool IsNameRest(uint32_t c) {
  return c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The two above for ASCII.
constexpr auto kAsciiNameStart = [] {
  std::array<bool, 128> start{};
  for (uint32_t c = 0; c < 128; ++c) start[c] = IsNameStart(c);
  return start;
}();
constexpr auto kAsciiName = [] {
  std::array<bool, 128> name{};
  for (uint32_t c = 0; c < 128; ++c) name[c] = IsNameStart(c) || IsNameRest(c);
  return name;
}();

int32_t AppendCdata(Block& out, const char* text, size_t size) {
  // "]]>" would end the section: it is closed after "]]" and opened again before ">".
  // A CR inside CDATA reaches every reader as LF, so each goes between sections as &#13;.
  out.Literal("<![CDATA[");
  const char* p = text;
  const char* end = text + size;
  for (const char* q = p; q < end; ++q) {
    if (*q == '\r') {
      out.Bytes(p, static_cast<size_t>(q - p));
      out.Literal("]]>&#13;<![CDATA[");
      p = q + 1;
    } else if (q + 3 <= end && q[0] == ']' && q[1] == ']' && q[2] == '>') {
      out.Bytes(p, static_cast<size_t>(q + 2 - p));
      out.Literal("]]><![CDATA[");
      p = q + 2;
      ++q;
    }
  }
  out.Bytes(p, static_cast<size_t>(end - p));
  out.Literal("]]>");
  return 0;
}

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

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

int32_t CheckUtf8(const char* text, size_t size, bool xml_characters, size_t* offset) {
  const auto* start = reinterpret_cast<const unsigned char*>(text);
  const auto* p = start;
  const auto* end = p + size;
  const unsigned char* forbidden = nullptr;  // the first character XML refuses
  auto fault = [&](int32_t code, const unsigned char* at) {
    if (offset != nullptr) *offset = static_cast<size_t>(at - start);
    return code;
  };
  while (p < end) {
    if (*p < 0x80) {
      if (xml_characters && !XmlAllowsAscii(*p) && forbidden == nullptr) forbidden = p;
      ++p;
      continue;
    }
    const Decoded d = DecodeMultiByte(p, end);
    if (d.length == 0) return fault(E_INVALID_UTF8, p);
    if (xml_characters && !XmlAllows(d.code_point) && forbidden == nullptr) forbidden = p;
    p += d.length;
  }
  return forbidden != nullptr ? fault(E_FORBIDDEN_CHARACTER, forbidden) : 0;
}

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
    // Most bytes are plain ASCII that goes out as it is.
    p = SkipPlain(p, end);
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

// A short plain text, as most are, is measured as it is scanned and copied, into room
// claimed once the text has proved plain; any other is measured first, then read as above.
int32_t AppendXml(Block& out, const char* text, XmlContext context) {
  // Past kShortPlain, measuring first and scanning 16 bytes at a time wins.
  if (context == XmlContext::kContent || context == XmlContext::kAttribute) {
    if (char* end = CopyShortPlain(text, out.Room(kShortPlain))) {
      out.Claim(end);
      return 0;
    }
  }
  return AppendXml(out, text, std::strlen(text), context);
}

size_t IdentifierSize(const char* text) {
  if (text == nullptr || text[0] == '\0') return 0;
  const auto* const start = reinterpret_cast<const unsigned char*>(text);
  const auto* p = start;
  // Most ids are ASCII: a table, not the ranges, and the end found as they are read.
  if (*p < 0x80) {
    if (!kAsciiNameStart[*p]) return 0;
    for (++p; *p < 0x80 && kAsciiName[*p]; ++p) {
    }
    if (*p == '\0') return static_cast<size_t>(p - start);
    if (*p < 0x80) return 0;
  }
  // From the first byte past ASCII on, decoded.
  const auto* end = p + std::strlen(reinterpret_cast<const char*>(p));
  for (bool first = p == start; p < end; first = false) {
    if (*p < 0x80) {
      if (!(first ? kAsciiNameStart[*p] : kAsciiName[*p])) return 0;
      ++p;
      continue;
    }
    const Decoded d = DecodeMultiByte(p, end);
    if (d.length == 0) return 0;
    const uint32_t cp = d.code_point;
    if (!(first ? IsNameStart(cp) : IsNameStart(cp) || IsNameRest(cp))) return 0;
    p += d.length;
  }
  return static_cast<size_t>(end - start);
}

bool IsIdentifier(const char* text) { return IdentifierSize(text) != 0; }

bool IsIsoTime(const char* text) {
  const char* p = text;
  if (!Digits(p, 4, 1, 9999)) return false;
  if (*p == '\0') return true;
  if (*p++ != '-' || !Digits(p, 2, 1, 12)) return false;
  if (*p == '\0') return true;
  const int year = (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 +
                   (text[3] - '0');
  const int month = (text[5] - '0') * 10 + (text[6] - '0');
  if (*p++ != '-' || !Digits(p, 2, 1, DaysIn(year, month))) return false;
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
    const char* hours = p;
    if (!Digits(p, 2, 0, 14) || *p++ != ':' || !Digits(p, 2, 0, 59) || *p != '\0') return false;
    return hours[0] != '1' || hours[1] != '4' || (hours[3] == '0' && hours[4] == '0');
  }
  return *p == '\0';
}

}  // namespace pinscribe::rt
