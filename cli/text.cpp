/*
 * Checks and escapes text on its way into XML or HTML, and reads numbers, colours, times and names
 * from cells and options. The XML check is shared: the throwing form for command-line texts and
 * the excerpts in messages both go through it. Rules the library also applies are asked of the
 * library, and the rest are plain byte tests that depend on no locale. Nothing is kept between
 * calls.
 */
#include "text.h"

#include <pinscribe/writer.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "errors.h"
#include "kml/number.h"
#include "kml/plain_scan.h"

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

}  // namespace

// The library's own check finds the fault, so that the command takes what the library
// writes and nothing else; the message then names the character.
std::optional<std::string> append_xml_text(std::string_view text, std::string* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // Most cells are plain (printable ASCII but & < > "): nothing to refuse or to escape.
  if (pinscribe::rt::SkipPlain(s, s + n) == s + n) {
    if (out) out->append(text);
    return std::nullopt;
  }
  size_t at = n;
  const int code = pinscribe_check_text(text.data(), n, &at);
  if (code == PINSCRIBE_E_FORBIDDEN_CHARACTER) {
    if (s[at] < 0x80) return "control character " + code_point_text(s[at]) + " is not allowed in XML";
    // Beyond ASCII only U+FFFE and U+FFFF are refused: EF BF BE and EF BF BF.
    return "character " + code_point_text(0xFF00u | (s[at + 2] & 0x3Fu) | 0xC0u) + " is not allowed in XML";
  }
  if (code != 0) {
    // Surrogates would encode as ED, then A0 to BF, then one more byte: ED A0 80 is named as
    // U+D800. The length test keeps the read of the third byte inside the text.
    if (s[at] == 0xED && at + 2 < n && s[at + 1] >= 0xA0 && s[at + 1] <= 0xBF)
      return "invalid UTF-8 (encoded surrogate " +
             code_point_text(0xD000u | (s[at + 1] & 0x3Fu) << 6 | (s[at + 2] & 0x3Fu)) + ")";
    return byte_problem(s[at], at);
  }
  // A null `out` asks for the check alone, which has passed by here.
  if (!out) return std::nullopt;
  size_t i = 0;
  while (i < n) {
    // Copies each run between special characters in one piece, then the entity: "a&b" goes out as
    // "a", "&amp;", "b".
    size_t run = i;
    while (run < n && s[run] != '&' && s[run] != '<' && s[run] != '>') ++run;
    out->append(text.data() + i, run - i);
    if (run == n) break;
    out->append(s[run] == '&' ? "&amp;" : s[run] == '<' ? "&lt;" : "&gt;");
    i = run + 1;
  }
  return std::nullopt;
}

// `text` must not be a view into `out`, since an append may move the buffer it points to.
void append_html_text(std::string& out, std::string_view text) {
  size_t done = 0;
  for (size_t i = text.find_first_of("&<>\"'"); i != std::string_view::npos;
       i = text.find_first_of("&<>\"'", done)) {
    out.append(text.substr(done, i - done));
    out.append(text[i] == '&'    ? "&amp;"
               : text[i] == '<'  ? "&lt;"
               : text[i] == '>'  ? "&gt;"
               : text[i] == '"' ? "&quot;"
                                 : "&#39;");
    done = i + 1;
  }
  out.append(text.substr(done));
}

std::string xml_text_or_throw(std::string_view text, const char* what) {
  std::string out;
  // The part already written to `out` when a problem is found is dropped with the throw.
  if (auto problem = append_xml_text(text, &out)) throw UsageError(std::string(what) + ": " + *problem);
  return out;
}

// The number rules are the library's (kml/number.h), so a cell and a coordinate text
// read alike.
template <typename T>
static std::optional<T> parse_whole(std::string_view text) {
  return pinscribe::rt::ReadWhole<T>(text);
}

bool read_number(std::string_view text, bool decimal_comma, double& value) {
  // With decimal commas a full stop is no decimal sign; the one comma becomes one.
  char copy[64];
  if (decimal_comma) {
    text = trim(text);
    size_t comma = text.find(',');
    // The size limit holds for a text without a comma too, and leaves room in `copy` for all that
    // is written there.
    if (text.find('.') != std::string_view::npos || text.size() >= sizeof copy) return false;
    if (comma != std::string_view::npos) {
      if (text.find(',', comma + 1) != std::string_view::npos) return false;
      // The view carries the length, so no NUL is needed: "52,52" has its comma at 2 and is read
      // as "52.52", while "1,234,5" was refused above.
      text.copy(copy, text.size());
      copy[comma] = '.';
      text = std::string_view(copy, text.size());
    }
  }
  const std::optional<double> number = pinscribe::rt::ReadNumber(text);
  if (number) value = *number;
  return number.has_value();
}

std::optional<int32_t> parse_int32(std::string_view text) { return parse_whole<int32_t>(text); }

std::optional<uint32_t> parse_rgb(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text[0] == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
  // Parsing must use up all six characters: "12 456" stops at the space and is refused, while
  // "#ff8000" gives 0xFF8000.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Folds A-Z only; bytes past ASCII must match exactly, so "É" and "é" differ.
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

std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// Bytes that would not show, or would cut the message (a NUL), are written \xNN.
std::string quoted_excerpt(std::string_view text) {
  constexpr size_t kMax = 40;
  const bool cut = text.size() > kMax;
  // The cut counts bytes and may split a character; the bytes left of it then fail the check below
  // and are written as \xNN.
  if (cut) text = text.substr(0, kMax);
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    std::string_view rest = text.substr(i);
    // Takes in the continuation bytes that follow, so that a character past ASCII is checked and
    // copied whole. When the check fails, only its first byte is escaped and the scan resumes at
    // the next.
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

// The library's check of a time, so that no time it would refuse is taken.
bool is_iso_time(const char* text) {
  pinscribe_placemark placemark{};
  placemark.size = sizeof placemark;
  placemark.when = text;
  return pinscribe_check_placemark(&placemark) == 0;
}

bool ends_before_begin(const char* begin, const char* end) {
  pinscribe_placemark placemark{};
  placemark.size = sizeof placemark;
  placemark.time_begin = begin;
  placemark.time_end = end;
  // Only this one code counts: false also covers a span the library refuses for another reason, so
  // both ends need to pass is_iso_time first.
  return pinscribe_check_placemark(&placemark) == PINSCRIBE_E_TIME_SPAN_ORDER;
}

bool is_xml_name(std::string_view text) {
  if (text.empty()) return false;
  // Bytes from 0x80 up pass as letters without being decoded, so validity as UTF-8 is not tested
  // here. "a-1" is a name, "1-a" is not.
  auto start = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; };
  if (!start(static_cast<unsigned char>(text[0]))) return false;
  for (unsigned char c : text)
    if (!start(c) && !(c >= '0' && c <= '9') && c != '.' && c != '-') return false;
  return true;
}

std::string html_text(const std::string& text) {
  std::string out;
  append_html_text(out, text);
  return out;
}

}  // namespace cli
