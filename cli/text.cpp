#include "text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "errors.h"
#include "runtime/number.h"

namespace cli {
namespace {

std::string code_point_text(uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

std::string byte_problem(unsigned char byte, size_t offset) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "invalid UTF-8 (byte 0x%02X at offset %zu)", byte, offset);
  return std::string(buf) + "; for input in another encoding, name it with --encoding";
}

bool plain_ascii(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>';
}

}  // namespace

std::optional<std::string> append_xml_text(std::string_view text, std::string* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    size_t run = i;
    while (run < n && plain_ascii(s[run])) ++run;
    if (out) out->append(text.data() + i, run - i);
    i = run;
    if (i == n) break;

    const unsigned char c = s[i];
    if (c < 0x80) {
      const char* escaped = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
      if (!escaped && c != '\t' && c != '\n' && c != '\r')
        return "control character " + code_point_text(c) + " is not allowed in XML";
      if (out && escaped) out->append(escaped);
      if (out && !escaped) out->push_back(static_cast<char>(c));
      ++i;
      continue;
    }

    size_t length;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, cp = c & 0x07;
    } else {
      return byte_problem(c, i);
    }
    if (i + length > n) return byte_problem(c, i);
    for (size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return byte_problem(c, i);
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms and code points past U+10FFFF are not UTF-8 at all.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return byte_problem(c, i);
    if (cp >= 0xD800 && cp <= 0xDFFF)
      return "invalid UTF-8 (encoded surrogate " + code_point_text(cp) + ")";
    if (cp == 0xFFFE || cp == 0xFFFF)
      return "character " + code_point_text(cp) + " is not allowed in XML";
    if (out) out->append(text.data() + i, length);
    i += length;
  }
  return std::nullopt;
}

std::string xml_text_or_throw(std::string_view text, const char* what) {
  std::string out;
  if (auto problem = append_xml_text(text, &out)) throw UsageError(std::string(what) + ": " + *problem);
  return out;
}

std::string_view trim(std::string_view text) { return pinscribe::rt::TrimBlanks(text); }

// The number rules are the library's (runtime/number.h), so a cell and a coordinate text
// read alike.
template <typename T>
static std::optional<T> parse_whole(std::string_view text) {
  return pinscribe::rt::ReadWhole<T>(text);
}

std::optional<double> parse_number(std::string_view text, bool decimal_comma) {
  // With decimal commas a full stop is no decimal sign; the one comma becomes one.
  char copy[64];
  if (decimal_comma) {
    text = trim(text);
    size_t comma = text.find(',');
    if (text.find('.') != std::string_view::npos || text.size() >= sizeof copy) return std::nullopt;
    if (comma != std::string_view::npos) {
      if (text.find(',', comma + 1) != std::string_view::npos) return std::nullopt;
      text.copy(copy, text.size());
      copy[comma] = '.';
      text = std::string_view(copy, text.size());
    }
  }
  return pinscribe::rt::ReadNumber(text);
}

std::optional<int32_t> parse_int32(std::string_view text) { return parse_whole<int32_t>(text); }

std::optional<uint32_t> parse_rgb(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text[0] == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Bytes that would not show, or would cut the message (a NUL), are written \xNN.
std::string quoted_excerpt(std::string_view text) {
  constexpr size_t kMax = 40;
  const bool cut = text.size() > kMax;
  if (cut) text = text.substr(0, kMax);
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    std::string_view rest = text.substr(i);
    size_t length = 1;
    while (length < rest.size() && (static_cast<unsigned char>(rest[length]) & 0xC0) == 0x80) ++length;
    const unsigned char c = static_cast<unsigned char>(rest[0]);
    if ((c >= 0x20 && c < 0x7F && c != '\\' && c != '"') ||
        (c >= 0x80 && !append_xml_text(rest.substr(0, length), nullptr))) {
      out.append(rest.substr(0, c < 0x80 ? 1 : length));
      i += c < 0x80 ? 1 : length;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, c == '\\' ? "\\\\" : c == '"' ? "\\\"" : "\\x%02X", c);
    out += buf;
    ++i;
  }
  return out + (cut ? "...\"" : "\"");
}

namespace {
bool digits(const char*& p, int count, int low, int high) {
  int value = 0;
  for (int k = 0; k < count; ++k, ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
  }
  return value >= low && value <= high;
}
}  // namespace

bool is_iso_time(const char* p) {
  if (!digits(p, 4, 1, 9999)) return false;
  if (*p == '\0') return true;
  if (*p++ != '-' || !digits(p, 2, 1, 12)) return false;
  if (*p == '\0') return true;
  if (*p++ != '-' || !digits(p, 2, 1, 31)) return false;
  if (*p == '\0') return true;
  if (*p++ != 'T' || !digits(p, 2, 0, 23) || *p++ != ':' || !digits(p, 2, 0, 59) ||
      *p++ != ':' || !digits(p, 2, 0, 59))
    return false;
  if (*p == '.') {
    if (*++p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
  }
  if (*p == 'Z') return p[1] == '\0';
  if (*p == '+' || *p == '-') {
    ++p;
    return digits(p, 2, 0, 14) && *p++ == ':' && digits(p, 2, 0, 59) && *p == '\0';
  }
  return *p == '\0';
}

}  // namespace cli
