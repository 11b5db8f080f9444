#include "coords/angle.h"

#include <cmath>
#include <cstring>

#include "kml/number.h"
#include "platform/errors.h"

namespace pinscribe::coords {
namespace {

constexpr int kDegrees = 0, kMinutes = 1, kSeconds = 2;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The mark people put after a part, ASCII or Unicode (UTF-8), at the start of rest: its
// slot and length, or slot -1. Two apostrophes are seconds, one is minutes.
struct Mark {
  int slot = -1;
  size_t length = 0;
  bool letter = false;  // d, m and their capitals, after which s may mark seconds
};

Mark MatchMark(std::string_view rest) {
  if (rest.empty()) return {};
  const auto next = [&](size_t k) { return rest.size() > k ? rest[k] : '\0'; };
  switch (rest[0]) {
    case '\'': return next(1) == '\'' ? Mark{kSeconds, 2} : Mark{kMinutes, 1};
    case '"': return {kSeconds, 1};
    case 'd': case 'D': return {kDegrees, 1, true};
    case 'm': case 'M': return {kMinutes, 1, true};
    case '\xC2':
      switch (next(1)) {
        case '\xB0': return {kDegrees, 2};  // U+00B0 degree sign
        case '\xBA': return {kDegrees, 2};  // U+00BA, the ordinal that keyboards offer for it
        case '\xB4': return {kMinutes, 2};  // U+00B4 acute accent
        default: return {};
      }
    case '\xCB': return next(1) == '\x9A' ? Mark{kDegrees, 2} : Mark{};  // U+02DA ring above
    case '\xE2':
      if (next(1) != '\x80') return {};
      switch (next(2)) {
        case '\xB2': return {kMinutes, 3};  // U+2032 prime
        case '\x99': return {kMinutes, 3};  // U+2019, what word processors make of '
        case '\xB3': return {kSeconds, 3};  // U+2033 double prime
        case '\x9D': return {kSeconds, 3};  // U+201D, what they make of "
        default: return {};
      }
    default: return {};
  }
}

// Digits without a fraction, as most parts are: exact in a double far past 60 of them.
double WholeDigits(std::string_view digits) {
  double value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// N, S, E or W in either case: the axis it names, and whether it makes the value negative.
bool HemisphereLetter(char c, Axis* axis, bool* negative) {
  switch (c) {
    case 'N': case 'n': *axis = Axis::kLatitude, *negative = false; return true;
    case 'S': case 's': *axis = Axis::kLatitude, *negative = true; return true;
    case 'E': case 'e': *axis = Axis::kLongitude, *negative = false; return true;
    case 'W': case 'w': *axis = Axis::kLongitude, *negative = true; return true;
    default: return false;
  }
}

// The reader's state over one text: a cursor and the angle's pieces as they come.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  int32_t Read(Axis axis, Angle* angle) {
    bool prefix = Letter();
    SkipBlanks();
    bool negative_sign = false, sign = false;
    if (Take("-") || Take("\xE2\x88\x92")) sign = negative_sign = true;  // - or U+2212
    else if (Take("+")) sign = true;
    if (const int32_t code = Parts()) return code;
    SkipBlanks();
    const bool suffix = Letter();
    SkipBlanks();
    if (i_ != s_.size()) return E_COORD_TRAILING;
    if (prefix && suffix) return E_ANGLE_SYNTAX;
    if (sign && (prefix || suffix)) return E_ANGLE_SIGN_AND_LETTER;
    if ((prefix || suffix) && axis != Axis::kAny && letter_axis_ != axis) return E_ANGLE_OTHER_AXIS;
    double value = parts_[kDegrees] + parts_[kMinutes] / 60 + parts_[kSeconds] / 3600;
    if (negative_sign || letter_negative_) value = -value;
    if (axis != Axis::kAny) {
      if (const int32_t code = CheckRange(value, axis)) return code;
    }
    angle->degrees = value;
    angle->letter = (prefix || suffix) ? letter_axis_ : Axis::kAny;
    return 0;
  }

 private:
  void SkipBlanks() {
    while (i_ < s_.size() && IsBlank(s_[i_])) ++i_;
  }

  bool Take(const char* bytes) {
    const size_t n = std::strlen(bytes);
    if (s_.substr(i_, n) != std::string_view(bytes, n)) return false;
    i_ += n;
    return true;
  }

  bool Letter() {
    if (i_ >= s_.size() || !HemisphereLetter(s_[i_], &letter_axis_, &letter_negative_))
      return false;
    ++i_;
    return true;
  }

  // Up to three parts, degrees, minutes, seconds, in that order: placed by their marks,
  // or one after the other when unmarked.
  int32_t Parts() {
    int last_slot = -1;
    bool last_fraction = false, last_letter_mark = false;
    for (;;) {
      const size_t start = i_;
      while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
      bool fraction = false;
      if (i_ < s_.size() && s_[i_] == '.') {
        fraction = true;
        ++i_;
        while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
      }
      const std::string_view number = s_.substr(start, i_ - start);
      if (number.empty() || number == ".") {
        i_ = start;
        return last_slot < 0 ? E_ANGLE_SYNTAX : 0;
      }
      if (last_fraction) return E_ANGLE_SYNTAX;  // only the last part may have a fraction
      // An s after a part marked with m is the seconds' mark, otherwise south.
      int slot = -1;
      bool letter_mark = false;
      if (last_letter_mark && i_ < s_.size() && (s_[i_] == 's' || s_[i_] == 'S')) {
        slot = kSeconds, letter_mark = true, ++i_;
      } else if (const Mark mark = MatchMark(s_.substr(i_)); mark.slot >= 0) {
        slot = mark.slot, letter_mark = mark.letter;
        i_ += mark.length;
      }
      const bool marked = slot >= 0;
      if (!marked) slot = last_slot + 1;
      if (slot <= last_slot || slot > kSeconds) return E_ANGLE_SYNTAX;
      const std::optional<double> value =
          fraction ? rt::ReadNumber(number) : std::optional<double>(WholeDigits(number));
      if (!value) return E_ANGLE_SYNTAX;
      if (slot != kDegrees && *value >= 60) return E_ANGLE_MINUTES;
      parts_[slot] = *value;
      last_slot = slot, last_fraction = fraction;
      last_letter_mark = letter_mark && slot == kMinutes;
      if (slot == kSeconds) return 0;
      // What may lead to the next part: a colon, blanks, or nothing after a mark.
      const size_t before = i_;
      SkipBlanks();
      const bool colon = Take(":");
      if (colon) SkipBlanks();
      const bool number_next = i_ < s_.size() && (IsDigit(s_[i_]) || s_[i_] == '.');
      if (!number_next || (!colon && !marked && i_ == before)) {
        if (colon) return E_ANGLE_SYNTAX;
        i_ = before;
        return 0;
      }
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  double parts_[3] = {0, 0, 0};
  Axis letter_axis_ = Axis::kAny;
  bool letter_negative_ = false;
};

}  // namespace

int32_t CheckRange(double degrees, Axis axis) {
  const double limit = axis == Axis::kLatitude ? 90 : 180;
  return std::fabs(degrees) <= limit ? 0 : E_ANGLE_RANGE;
}

int32_t ReadAngle(std::string_view text, Axis axis, Angle* angle) {
  text = rt::TrimBlanks(text);
  if (text.empty()) return E_COORD_EMPTY;
  // Plain numbers, exponents included, read as every other number of the library.
  if (const std::optional<double> plain = rt::ReadNumber(text)) {
    if (axis != Axis::kAny) {
      if (const int32_t code = CheckRange(*plain, axis)) return code;
    }
    angle->degrees = *plain;
    angle->letter = Axis::kAny;
    return 0;
  }
  return Reader(text).Read(axis, angle);
}

int DefaultDecimals(Show show) {
  switch (show) {
    case Show::kDecimal: return 6;
    case Show::kDms: return 1;
    case Show::kDdm: return 3;
  }
  return 0;
}

namespace {

// Digits of value, at least width of them.
void AppendUnsigned(uint64_t value, int width, std::string* out) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int k = n; k < width; ++k) out->push_back('0');
  while (n > 0) out->push_back(digits[--n]);
}

// whole.fraction, the fraction decimals digits long.
void AppendFixed(uint64_t scaled, uint64_t scale, int decimals, int width, std::string* out) {
  AppendUnsigned(scaled / scale, width, out);
  if (decimals > 0) {
    out->push_back('.');
    AppendUnsigned(scaled % scale, decimals, out);
  }
}

}  // namespace

void AppendAngle(double degrees, Axis axis, Show show, int decimals, std::string* out) {
  uint64_t scale = 1;
  for (int k = 0; k < decimals; ++k) scale *= 10;
  const bool negative = degrees < 0;
  const double magnitude = std::fabs(degrees);
  // The whole angle in units of its last field's last decimal, rounded once, so that
  // 59.96" shown with one decimal carries into the minutes instead of reading 60.0".
  const uint64_t per_degree = show == Show::kDms ? 3600 : show == Show::kDdm ? 60 : 1;
  const double per_unit = static_cast<double>(per_degree * scale);
  const uint64_t units = static_cast<uint64_t>(std::llround(magnitude * per_unit));
  if (show == Show::kDecimal) {
    if (negative && units != 0) out->push_back('-');
    AppendFixed(units, scale, decimals, 1, out);
    return;
  }
  const uint64_t minute = 60 * scale;
  if (show == Show::kDms) {
    const uint64_t degree = 60 * minute;
    AppendUnsigned(units / degree, 1, out);
    out->append("\xC2\xB0");
    AppendUnsigned(units % degree / minute, 2, out);
    out->push_back('\'');
    AppendFixed(units % minute, scale, decimals, 2, out);
    out->push_back('"');
  } else {
    AppendUnsigned(units / minute, 1, out);
    out->append("\xC2\xB0");
    AppendFixed(units % minute, scale, decimals, 2, out);
    out->push_back('\'');
  }
  if (axis == Axis::kLatitude) out->push_back(negative && units != 0 ? 'S' : 'N');
  else out->push_back(negative && units != 0 ? 'W' : 'E');
}

}  // namespace pinscribe::coords
