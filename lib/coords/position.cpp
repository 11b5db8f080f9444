/*
 * Reads a position from text in several notations and writes one back in a chosen notation.
 * ReadPosition looks at the shape of the trimmed text, in a fixed order: WKT, ISO 6709, MGRS, then
 * a pair of angles split by a separator or by blanks. Once a shape matches, its reader's answer is
 * final and no later notation is tried. Pairs go through ReadAngle without an axis, and Assign
 * then settles the axes and checks the ranges. AppendPosition takes longitude before latitude but
 * writes latitude first.
 */
#include "coords/position.h"

#include <cmath>

#include "coords/angle.h"
#include "coords/grid.h"
#include "kml/number.h"
#include "platform/errors.h"

namespace pinscribe::coords {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSign(char c) { return c == '+' || c == '-'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Only text is folded to capitals, so word must be given in capitals. This is a prefix test with
// no check for a word end: "POINT(" matches as well as "POINT (".
bool StartsWithWord(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    char c = text[k];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[k]) return false;
  }
  return true;
}

// Codes that say what is wrong with one side of a pair, worth more than "not a position".
bool Telling(int32_t code) {
  return code != E_ANGLE_SYNTAX && code != E_COORD_TRAILING && code != E_COORD_EMPTY;
}

// Two angles, axes from their letters, else latitude first.
int32_t Assign(const Angle& a, const Angle& b, Position* p) {
  Axis first = a.letter, second = b.letter;
  // One letter is enough to place both angles: in "13.4, 52.5N" the second is latitude, so the
  // first becomes longitude. After these three steps the axes can be equal only if both letters
  // named the same one.
  if (first == Axis::kAny && second == Axis::kAny) first = Axis::kLatitude;
  if (first == Axis::kAny) first = second == Axis::kLatitude ? Axis::kLongitude : Axis::kLatitude;
  if (second == Axis::kAny) second = first == Axis::kLatitude ? Axis::kLongitude : Axis::kLatitude;
  if (first == second) return E_COORD_SAME_AXIS;
  const Angle& lat = first == Axis::kLatitude ? a : b;
  const Angle& lon = first == Axis::kLatitude ? b : a;
  // ReadAngle was called with kAny and so skipped the range check; this is the first point where
  // the axes are known.
  if (const int32_t code = CheckRange(lat.degrees, Axis::kLatitude)) return code;
  if (const int32_t code = CheckRange(lon.degrees, Axis::kLongitude)) return code;
  *p = Position{};
  p->latitude = lat.degrees;
  p->longitude = lon.degrees;
  return 0;
}

int32_t ReadPair(std::string_view left, std::string_view right, Position* p) {
  Angle a, b;
  if (const int32_t code = ReadAngle(left, Axis::kAny, &a)) return code;
  if (const int32_t code = ReadAngle(right, Axis::kAny, &b)) return code;
  return Assign(a, b, p);
}

// A pair split by blanks only: every place it could split is tried, since "52 31 12 13 24"
// and "52.5 13.4" split where their parts say. Exactly one reading must work.
int32_t ReadBlankPair(std::string_view s, Position* p) {
  // "52 31.2 13 24" has one reading, because a fraction must end its angle: 52 31.2 and 13 24. "52
  // 31 12 13 24" reads both as 2 + 3 and as 3 + 2 parts and yields E_AMBIGUOUS. p is written at
  // each cut that works, so its content counts only when 0 is returned.
  int readings = 0;
  int32_t telling = 0;
  // Tries the cut [end of left, start of right); false once a second reading shows up.
  const auto cut = [&](size_t end, size_t start) {
    Position candidate;
    const int32_t code = ReadPair(s.substr(0, end), s.substr(start), &candidate);
    if (code == 0) {
      *p = candidate;
      return ++readings < 2;
    }
    // The first telling code is kept, and it is reported only if no cut works.
    if (telling == 0 && Telling(code)) telling = code;
    return true;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    bool more = true;
    if (IsBlank(s[i])) {
      size_t j = i;
      while (j < s.size() && IsBlank(s[j])) ++j;
      more = cut(i, j);
      // The loop's ++i then lands on the first character after the blanks. Its predecessor is a
      // blank, so the letter branch cannot cut there again and count "52N 13E" twice.
      i = j - 1;
    } else if (i > 0 && std::string_view("NSEWnsew").find(s[i - 1]) != std::string_view::npos &&
               (IsDigit(s[i]) || IsSign(s[i]))) {
      more = cut(i, i);  // "52N13E"
    }
    if (!more) return E_AMBIGUOUS;
  }
  if (readings == 1) return 0;
  return telling != 0 ? telling : E_POSITION_SYNTAX;
}

// One ISO 6709 coordinate: a sign, then whole degrees of width digits, or degrees and
// minutes, or degrees, minutes and seconds, the last with an optional fraction.
int32_t ReadIsoAngle(std::string_view s, size_t* i, int width, double* degrees) {
  if (*i >= s.size() || !IsSign(s[*i])) return E_ISO6709_SYNTAX;
  const bool negative = s[(*i)++] == '-';
  const size_t start = *i;
  while (*i < s.size() && IsDigit(s[*i])) ++*i;
  // The number of digits before the point selects the layout. With width 2, "+5231.2" has 4
  // digits, so the last two are minutes and the value is 52 + 31.2 / 60 = 52.52.
  const size_t digits = *i - start;
  double fraction = 0;
  if (*i < s.size() && s[*i] == '.') {
    const size_t dot = (*i)++;
    while (*i < s.size() && IsDigit(s[*i])) ++*i;
    if (*i == dot + 1) return E_ISO6709_SYNTAX;
    // The slice starts at the dot, so this is a value below 1 that is added to whichever field
    // comes last.
    fraction = *rt::ReadNumber(s.substr(dot, *i - dot));
  }
  // Reads n digits at an offset from the first digit after the sign. The offsets used below stay
  // within the counted digits.
  const auto field = [&](size_t from, size_t n) {
    return *rt::ReadWhole<int>(s.substr(start + from, n));
  };
  const size_t w = static_cast<size_t>(width);
  double value;
  if (digits == w) {
    value = field(0, w) + fraction;
  } else if (digits == w + 2) {
    const double minutes = field(w, 2) + fraction;
    if (minutes >= 60) return E_ANGLE_MINUTES;
    value = field(0, w) + minutes / 60;
  } else if (digits == w + 4) {
    const double minutes = field(w, 2), seconds = field(w + 2, 2) + fraction;
    if (minutes >= 60 || seconds >= 60) return E_ANGLE_MINUTES;
    value = field(0, w) + minutes / 60 + seconds / 3600;
  } else {
    return E_ISO6709_SYNTAX;
  }
  *degrees = negative ? -value : value;
  return 0;
}

int32_t ReadIso6709(std::string_view s, Position* p) {
  size_t i = 0;
  Position out;
  if (const int32_t code = ReadIsoAngle(s, &i, 2, &out.latitude)) return code;
  if (const int32_t code = ReadIsoAngle(s, &i, 3, &out.longitude)) return code;
  // A third sign starts the altitude. The slice keeps that sign, and a second dot in it is left
  // for ReadNumber to judge.
  if (i < s.size() && IsSign(s[i])) {
    const size_t start = i++;
    while (i < s.size() && (IsDigit(s[i]) || s[i] == '.')) ++i;
    const std::optional<double> altitude = rt::ReadNumber(s.substr(start, i - start));
    if (!altitude) return E_ISO6709_SYNTAX;
    out.has_altitude = true;
    out.altitude = *altitude;
  }
  // The CRS name is skipped up to the slash without being interpreted. Both it and the closing
  // slash are optional, but nothing may follow the slash.
  if (StartsWithWord(s.substr(i), "CRS")) {
    while (i < s.size() && s[i] != '/') ++i;
  }
  if (i < s.size() && s[i] == '/') ++i;
  if (i != s.size()) return E_COORD_TRAILING;
  if (const int32_t code = CheckRange(out.latitude, Axis::kLatitude)) return code;
  if (const int32_t code = CheckRange(out.longitude, Axis::kLongitude)) return code;
  *p = out;
  return 0;
}

// POINT (lon lat), POINT Z (lon lat alt), and POINT (lon lat alt) as older writers put it.
int32_t ReadWkt(std::string_view s, Position* p) {
  // The caller has already matched the five letters of POINT.
  s.remove_prefix(5);
  s = rt::TrimBlanks(s);
  bool z = false;
  if (!s.empty() && (s[0] == 'Z' || s[0] == 'z')) {
    z = true;
    s = rt::TrimBlanks(s.substr(1));
  }
  if (s.size() < 2 || s.front() != '(' || s.back() != ')') return E_WKT_SYNTAX;
  s = s.substr(1, s.size() - 2);
  double values[3];
  size_t count = 0;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i == s.size()) break;
    const size_t start = i;
    while (i < s.size() && !IsBlank(s[i])) ++i;
    // Tested before the number is stored, as values has room for three.
    if (count == 3) return E_WKT_SYNTAX;
    const std::optional<double> value = rt::ReadNumber(s.substr(start, i - start));
    if (!value) return E_WKT_SYNTAX;
    values[count++] = *value;
  }
  // A Z demands the altitude; without Z a third number is still taken as one.
  if (count < 2 || (z && count != 3)) return E_WKT_SYNTAX;
  Position out;
  // WKT puts x before y, so longitude comes first, unlike an unlettered pair.
  out.longitude = values[0];
  out.latitude = values[1];
  if (count == 3) out.has_altitude = true, out.altitude = values[2];
  if (const int32_t code = CheckRange(out.latitude, Axis::kLatitude)) return code;
  if (const int32_t code = CheckRange(out.longitude, Axis::kLongitude)) return code;
  *p = out;
  return 0;
}

// ±DD..±DDD.. with no blank and a second sign straight after a digit.
bool LooksIso6709(std::string_view s) {
  if (s.size() < 2 || !IsSign(s[0]) || !IsDigit(s[1])) return false;
  for (size_t i = 1; i < s.size(); ++i) {
    if (IsBlank(s[i]) || s[i] == ',' || s[i] == ';') return false;
    if (IsSign(s[i]) && (IsDigit(s[i - 1]) || s[i - 1] == '.')) return true;
  }
  return false;
}

// Zone digits and a band letter, or a polar band alone; two square letters; an even run
// of digits; blanks anywhere. Checked in place, so that other texts cost no copy.
bool LooksMgrs(std::string_view s) {
  // The three counters act as a small state machine: digits before any letter belong to the zone,
  // and digits are accepted again only after exactly three letters. "33U UU 90 19" ends with 2, 3
  // and 4 and matches; "52N13E" fails at the 1, after a single letter.
  int zone_digits = 0, letters = 0, digits = 0;
  for (char c : s) {
    if (IsBlank(c)) continue;
    if (IsDigit(c) && letters == 0) {
      if (++zone_digits > 2) return false;
    } else if (IsLetter(c) && digits == 0) {
      if (++letters > 3) return false;
    } else if (IsDigit(c) && letters == 3) {
      ++digits;
    } else {
      return false;
    }
  }
  // Easting and northing share the digits equally, hence the even count. Zero digits also pass,
  // naming the whole square.
  return letters == 3 && digits % 2 == 0;
}

}  // namespace

int32_t ReadPosition(std::string_view text, Position* p) {
  const std::string_view s = rt::TrimBlanks(text);
  if (s.empty()) return E_COORD_EMPTY;
  if (StartsWithWord(s, "POINT")) return ReadWkt(s, p);
  if (LooksIso6709(s)) return ReadIso6709(s, p);
  if (LooksMgrs(s)) {
    std::string compact;
    for (char c : s)
      if (!IsBlank(c)) compact.push_back(c);
    Position out;
    if (const int32_t code = MgrsToGeographic(compact, &out.latitude, &out.longitude))
      return code;
    *p = out;
    return 0;
  }
  const size_t separator = s.find_first_of(",;");
  if (separator == std::string_view::npos) return ReadBlankPair(s, p);
  // A comma is never a decimal mark here: "52,5;13,4" has three separators and is refused.
  if (s.find_first_of(",;", separator + 1) != std::string_view::npos) return E_POSITION_SYNTAX;
  const int32_t code = ReadPair(s.substr(0, separator), s.substr(separator + 1), p);
  // An empty side, as in "52.5,", is a malformed position; E_COORD_EMPTY is kept for a text that
  // is blank altogether.
  return code == E_COORD_EMPTY ? E_POSITION_SYNTAX : code;
}

int DefaultDecimals(ShowPosition show) {
  switch (show) {
    case ShowPosition::kDecimal: return DefaultDecimals(Show::kDecimal);
    case ShowPosition::kDms: return DefaultDecimals(Show::kDms);
    case ShowPosition::kDdm: return DefaultDecimals(Show::kDdm);
    // Zero decimals means whole metres for the grids.
    case ShowPosition::kUtm: case ShowPosition::kMgrs: return 0;
  }
  return 0;
}

int32_t AppendPosition(double longitude, double latitude, ShowPosition show, int decimals,
                       std::string* out) {
  // NaN would fail the range check below too, but with E_ANGLE_RANGE; testing first gives the code
  // for a bad number.
  if (!std::isfinite(longitude) || !std::isfinite(latitude)) return E_INVALID_NUMBER;
  if (const int32_t code = CheckRange(latitude, Axis::kLatitude)) return code;
  if (const int32_t code = CheckRange(longitude, Axis::kLongitude)) return code;
  switch (show) {
    case ShowPosition::kDecimal:
    case ShowPosition::kDms:
    case ShowPosition::kDdm: {
      // The cast relies on these three ShowPosition values being equal to their Show counterparts.
      const Show mode = static_cast<Show>(show);
      AppendAngle(latitude, Axis::kLatitude, mode, decimals, out);
      out->append(show == ShowPosition::kDecimal ? ", " : " ");
      AppendAngle(longitude, Axis::kLongitude, mode, decimals, out);
      return 0;
    }
    case ShowPosition::kUtm: {
      GridPoint g;
      if (const int32_t code = GeographicToGrid(latitude, longitude, &g)) return code;
      // Zone 0 is UPS, which is written without a zone number, starting at the hemisphere letter.
      if (g.zone != 0) {
        AppendAngle(g.zone, Axis::kAny, Show::kDecimal, 0, out);
      }
      out->append(g.northern ? "N " : "S ");
      // With kDecimal, AppendAngle ignores the axis and adds no letter, so it serves as a plain
      // fixed-point formatter for metres.
      AppendAngle(g.easting, Axis::kAny, Show::kDecimal, decimals, out);
      out->push_back(' ');
      AppendAngle(g.northing, Axis::kAny, Show::kDecimal, decimals, out);
      return 0;
    }
    case ShowPosition::kMgrs: {
      // Filled apart from out, so that text already there stays and a failure appends nothing.
      std::string reference;
      if (const int32_t code = GeographicToMgrs(latitude, longitude, decimals, &reference))
        return code;
      out->append(reference);
      return 0;
    }
  }
  // Reached only when show holds a value outside the cases above.
  return E_INVALID_ARGUMENT;
}

}  // namespace pinscribe::coords
