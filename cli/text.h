// Text and number handling for what goes into the document: XML character data from
// UTF-8, and locale-free parsing of the numeric cells.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kml/number.h"

namespace cli {

// Appends `text` to `out` (when not null) as XML character data (& < > escaped). If
// `text` is not valid UTF-8, or holds a character XML 1.0 forbids, returns what is wrong
// instead; `out` may then hold part of the text.
std::optional<std::string> append_xml_text(std::string_view text, std::string* out);

// The XML form of a whole text, for the command line's texts; throws UsageError naming
// `what` when the text cannot go into a document.
std::string xml_text_or_throw(std::string_view text, const char* what);

// Appends `text` to `out` as HTML text: & < > " ' as entities, so that markup in a cell
// shows as the characters it is, in a balloon or a legend, within an attribute too.
void append_html_text(std::string& out, std::string_view text);

// A finite decimal number ("13.405", "-9e-3", "+2"); spaces around it are allowed.
// With `decimal_comma`, "52,52" instead, and a full stop is refused. False leaves
// `value` as it was.
bool read_number(std::string_view text, bool decimal_comma, double& value);

// The same as an optional; inline, since an optional<double> returned from a call costs
// more than reading the number.
inline std::optional<double> parse_number(std::string_view text, bool decimal_comma = false) {
  double value = 0;
  if (!read_number(text, decimal_comma, value)) return std::nullopt;
  return value;
}

// YYYY, YYYY-MM, YYYY-MM-DD, or YYYY-MM-DDThh:mm:ss with optional fraction and zone, as
// the library takes it: days that exist, offsets up to 14:00.
bool is_iso_time(const char* text);
// Of a time span's two ends, both is_iso_time's: the end before the begin, where the
// library is certain of their order and refuses the span (PINSCRIBE_E_TIME_SPAN_ORDER).
bool ends_before_begin(const char* begin, const char* end);

// An XML name without ':', as an id must be: a letter, '_' or a character past ASCII
// first, then those, digits, '.' and '-'.
bool is_xml_name(std::string_view text);

std::optional<int32_t> parse_int32(std::string_view text);

// "#RRGGBB" (the # may be left out), hexadecimal in either case: 0xRRGGBB.
std::optional<uint32_t> parse_rgb(std::string_view text);

// Without the spaces and tabs around it; inline, since every cell is trimmed, some twice.
inline std::string_view trim(std::string_view text) { return pinscribe::rt::TrimBlanks(text); }
bool equals_ignoring_case(std::string_view a, std::string_view b);
std::string lower_ascii(std::string_view text);  // A-Z only

// `text` for HTML that a balloon or a legend shows: & < > " as their entities.
std::string html_text(const std::string& text);

// `text` as a short quoted excerpt for a message, unprintable bytes escaped.
std::string quoted_excerpt(std::string_view text);

}  // namespace cli
