// The library's one check of a placemark, a style and a text, as a host calls it before
// any output: it answers as writing would, code for code.
#include <cmath>
#include <cstddef>
#include <string>

#include "writer_support.h"

namespace {

using testing_files::TempDir;
using writer_test::Close;
using writer_test::Open;
using writer_test::Point;

// One row of the placemark table. A captureless lambda converts to the plain function pointer in
// change, so a row can edit the struct but cannot bring state of its own.
struct PlacemarkCase {
  const char* what;
  int code;
  void (*change)(pinscribe_placemark&);
};

// Each row states its difference from a valid point, and the code that must result. Span rows turn
// on instants: 11:00 at +02:00 is 09:00Z, an hour before a 10:00Z begin, so the order is an error.
// A coarse end counts as its whole period: "2024-05" still holds 31 May, while "2024" is over
// before "2025-01" starts. When only one side has a zone, 0 is expected even if the clock readings
// look reversed.
const PlacemarkCase kPlacemarks[] = {
    {"a plain point", 0, [](pinscribe_placemark&) {}},
    {"a leap day", 0, [](pinscribe_placemark& p) { p.when = "2024-02-29"; }},
    {"29 February of a common year", PINSCRIBE_E_INVALID_TIME, [](pinscribe_placemark& p) { p.when = "2023-02-29"; }},
    {"30 February", PINSCRIBE_E_INVALID_TIME, [](pinscribe_placemark& p) { p.when = "2024-02-30"; }},
    {"an offset of 14:00", 0, [](pinscribe_placemark& p) { p.when = "2024-01-01T00:00:00+14:00"; }},
    {"an offset of 14:01", PINSCRIBE_E_INVALID_TIME, [](pinscribe_placemark& p) { p.when = "2024-01-01T00:00:00+14:01"; }},
    {"an offset of -14:59", PINSCRIBE_E_INVALID_TIME, [](pinscribe_placemark& p) { p.when = "2024-01-01T00:00:00-14:59"; }},
    // A time span's end before its begin, where the order is certain whatever the reader's zone.
    {"a span of one instant in two zones", 0,
     [](pinscribe_placemark& p) { p.time_begin = "2024-01-01T10:00:00+02:00", p.time_end = "2024-01-01T08:00:00Z"; }},
    {"an end an hour before the begin, in two zones", PINSCRIBE_E_TIME_SPAN_ORDER,
     [](pinscribe_placemark& p) { p.time_begin = "2024-01-01T10:00:00Z", p.time_end = "2024-01-01T11:00:00+02:00"; }},
    {"an end a day before, across the year in a zone", PINSCRIBE_E_TIME_SPAN_ORDER,
     [](pinscribe_placemark& p) { p.time_begin = "2025-01-01T01:00:00+02:00", p.time_end = "2024-12-30T23:30:00Z"; }},
    {"an end half a second before", PINSCRIBE_E_TIME_SPAN_ORDER,
     [](pinscribe_placemark& p) { p.time_begin = "2024-01-01T10:00:00.75Z", p.time_end = "2024-01-01T10:00:00.250Z"; }},
    {"fractions equal but for trailing zeros", 0,
     [](pinscribe_placemark& p) { p.time_begin = "2024-01-01T10:00:00.5Z", p.time_end = "2024-01-01T10:00:00.500Z"; }},
    {"two local times, the end first", PINSCRIBE_E_TIME_SPAN_ORDER,
     [](pinscribe_placemark& p) { p.time_begin = "2024-01-01T10:00:00", p.time_end = "2024-01-01T09:59:59"; }},
    {"a local time and a zoned one: the reader's zone decides", 0,
     [](pinscribe_placemark& p) { p.time_begin = "2024-01-01T10:00:00Z", p.time_end = "2024-01-01T09:00:00"; }},
    {"a date and a zoned time: the reader's zone decides", 0,
     [](pinscribe_placemark& p) { p.time_begin = "2024-06-02T01:00:00+03:00", p.time_end = "2024-06-01"; }},
    {"a year ending before a month", PINSCRIBE_E_TIME_SPAN_ORDER,
     [](pinscribe_placemark& p) { p.time_begin = "2025-01", p.time_end = "2024"; }},
    {"a month holding the begin's day", 0, [](pinscribe_placemark& p) { p.time_begin = "2024-05-31", p.time_end = "2024-05"; }},
    {"a day ending before a local time", PINSCRIBE_E_TIME_SPAN_ORDER,
     [](pinscribe_placemark& p) { p.time_begin = "2024-06-02T00:00:00", p.time_end = "2024-06-01"; }},
    {"a day holding the begin's time", 0,
     [](pinscribe_placemark& p) { p.time_begin = "2024-06-01T23:00:00", p.time_end = "2024-06-01"; }},
    {"a span in the year 999, across the end of February", PINSCRIBE_E_TIME_SPAN_ORDER,
     [](pinscribe_placemark& p) { p.time_begin = "0999-03-01T00:00:00Z", p.time_end = "0999-02-28T23:59:59Z"; }},
    {"a longitude of NaN", PINSCRIBE_E_INVALID_NUMBER, [](pinscribe_placemark& p) { p.longitude = NAN; }},
    {"an infinite altitude", PINSCRIBE_E_INVALID_NUMBER,
     [](pinscribe_placemark& p) { p.has_altitude = 1, p.altitude = INFINITY; }},
    {"an altitude mode of 3", PINSCRIBE_E_INVALID_ARGUMENT,
     [](pinscribe_placemark& p) { p.has_altitude = 1, p.altitude_mode = 3; }},
    {"a style id", 0, [](pinscribe_placemark& p) { p.style = "red_1"; }},
    {"a style id after '#'", 0, [](pinscribe_placemark& p) { p.style = "#red"; }},
    {"a style in another file", 0, [](pinscribe_placemark& p) { p.style = "styles.kml#red"; }},
    {"a style that is no identifier", PINSCRIBE_E_INVALID_ARGUMENT, [](pinscribe_placemark& p) { p.style = "two words"; }},
    {"a style starting with a digit", PINSCRIBE_E_INVALID_ARGUMENT, [](pinscribe_placemark& p) { p.style = "1red"; }},
    {"'#' and no identifier", PINSCRIBE_E_INVALID_ARGUMENT, [](pinscribe_placemark& p) { p.style = "#"; }},
    {"'#' and an id starting with a digit", PINSCRIBE_E_INVALID_ARGUMENT, [](pinscribe_placemark& p) { p.style = "#1abc"; }},
    {"a style of invalid UTF-8", PINSCRIBE_E_INVALID_UTF8, [](pinscribe_placemark& p) { p.style = "r\xFF"; }},
    {"a control byte in the name", PINSCRIBE_E_FORBIDDEN_CHARACTER, [](pinscribe_placemark& p) { p.name = "a\x01"; }},
    {"an overlong form in the description", PINSCRIBE_E_INVALID_UTF8,
     [](pinscribe_placemark& p) { p.description = "\xE0\x81\x81"; }},
    {"U+FFFE in the snippet", PINSCRIBE_E_FORBIDDEN_CHARACTER, [](pinscribe_placemark& p) { p.snippet = "\xEF\xBF\xBE"; }},
    {"a data value of a surrogate", PINSCRIBE_E_INVALID_UTF8,
     [](pinscribe_placemark& p) {
       // Static because the placemark keeps only a pointer: the lambda has returned by the time
       // the check and the two add calls read the array. The bytes encode U+D800, a surrogate,
       // which UTF-8 does not allow.
       static const pinscribe_data data[] = {{"k", "\xED\xA0\x80"}};
       p.data = data, p.data_count = 1;
     }},
    {"a data name that is empty", PINSCRIBE_E_INVALID_ARGUMENT,
     [](pinscribe_placemark& p) {
       // The faulty entry comes second, so a check that looked at the first entry alone would
       // wrongly answer 0.
       static const pinscribe_data data[] = {{"k", "v"}, {"", "v"}};
       p.data = data, p.data_count = 2;
     }},
    {"a data name that is null", PINSCRIBE_E_NULL_ARGUMENT,
     [](pinscribe_placemark& p) {
       // A null name has a code of its own, distinct from the invalid argument that an empty name
       // gives.
       static const pinscribe_data data[] = {{nullptr, "v"}};
       p.data = data, p.data_count = 1;
     }},
    {"data without its array", PINSCRIBE_E_NULL_ARGUMENT, [](pinscribe_placemark& p) { p.data_count = 1; }},
    {"a size too small", PINSCRIBE_E_INVALID_ARGUMENT, [](pinscribe_placemark& p) { p.size = sizeof p - 1; }},
};

// Feeds the same struct to the check, the single add and the batch add, and wants one code from
// all three. A rule added to only one of these paths fails here on the row that exercises it.
TEST(WriterChecks, PlacemarkCheckAnswersAsWritingIt) {
  TempDir dir;
  for (const PlacemarkCase& c : kPlacemarks) {
    SCOPED_TRACE(c.what);
    // Built anew for each row, so one row's change cannot leak into the next.
    pinscribe_placemark p = Point("P", 13.4, 52.5);
    c.change(p);
    EXPECT_EQ(pinscribe_check_placemark(&p), c.code);
    auto w = Open(dir / "p.kml");
    // An assertion that ends the test, since the codes of the add calls below mean nothing without
    // an open document.
    ASSERT_EQ(pinscribe_document(w.get(), "D", nullptr, 0), 0);
    EXPECT_EQ(pinscribe_add_placemark(w.get(), &p), c.code);
    // A batch of one has to answer like the single call. In rows that expect 0 the document
    // therefore receives the placemark twice.
    EXPECT_EQ(pinscribe_add_placemarks(w.get(), &p, 1, nullptr), c.code);
    // Closing must succeed in the failing rows too: a refused placemark leaves the writer able to
    // finish its document.
    EXPECT_EQ(Close(w), 0);
  }
  // Kept out of the table because a row can only alter a struct that exists.
  EXPECT_EQ(pinscribe_check_placemark(nullptr), PINSCRIBE_E_NULL_ARGUMENT);
}

TEST(WriterChecks, StyleCheckAnswersAsWritingIt) {
  TempDir dir;
  // The rows for a label scale of NaN and of -1 leave has_label_scale at 0, so the value is judged
  // even when the flag is not set. The last row's size ends two bytes past the start of
  // has_label_scale, matching neither accepted length.
  const struct {
    const char* what;
    int code;
    void (*change)(pinscribe_style&);
  } cases[] = {
      {"a plain style", 0, [](pinscribe_style&) {}},
      {"no id", PINSCRIBE_E_NULL_ARGUMENT, [](pinscribe_style& s) { s.id = nullptr; }},
      {"an id with a space", PINSCRIBE_E_INVALID_ARGUMENT, [](pinscribe_style& s) { s.id = "a b"; }},
      {"an icon scale of NaN", PINSCRIBE_E_INVALID_NUMBER, [](pinscribe_style& s) { s.icon_scale = NAN; }},
      {"a label scale of NaN", PINSCRIBE_E_INVALID_NUMBER, [](pinscribe_style& s) { s.label_scale = NAN; }},
      {"a label scale below 0", PINSCRIBE_E_INVALID_NUMBER, [](pinscribe_style& s) { s.label_scale = -1; }},
      {"a label scale of 0, given", 0, [](pinscribe_style& s) { s.has_label_scale = 1; }},
      {"an icon with a control byte", PINSCRIBE_E_FORBIDDEN_CHARACTER, [](pinscribe_style& s) { s.icon_href = "a\x1F"; }},
      {"an icon of invalid UTF-8", PINSCRIBE_E_INVALID_UTF8, [](pinscribe_style& s) { s.icon_href = "\xC0\xAF"; }},
      {"a size between the two versions'", PINSCRIBE_E_INVALID_ARGUMENT,
       [](pinscribe_style& s) { s.size = offsetof(pinscribe_style, has_label_scale) + 2; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Zeroing first makes every optional field absent; size and id are all that the plain row
    // needs to pass. The change runs after both are set, so that a row can spoil either one.
    pinscribe_style s{};
    s.size = sizeof s;
    s.id = "s";
    c.change(s);
    EXPECT_EQ(pinscribe_check_style(&s), c.code);
    auto w = Open(dir / "s.kml");
    ASSERT_EQ(pinscribe_document(w.get(), "D", nullptr, 0), 0);
    EXPECT_EQ(pinscribe_add_style(w.get(), &s), c.code);
    EXPECT_EQ(Close(w), 0);
  }
}

TEST(WriterChecks, TextCheckNamesTheFaultAndWhereItStarts) {
  // Offsets count bytes, not characters: "plain Zürich" has 12 characters but 13 bytes, as ü takes
  // two. The text is a std::string so that it can hold a zero byte, and that row passes its length
  // of 6 because construction from the bare literal would stop at 3. In the last row the scan has
  // to go on past the forbidden byte at 0 to report the invalid one at 7.
  const struct {
    std::string text;
    int code;
    size_t offset;
  } cases[] = {
      {"plain Zürich", 0, 13},
      {"", 0, 0},
      {"ab\xE0\x81\x81", PINSCRIBE_E_INVALID_UTF8, 2},   // overlong, three bytes
      {"\xC1\xBF", PINSCRIBE_E_INVALID_UTF8, 0},         // overlong, two bytes
      {"x\xF4\x90\x80\x80", PINSCRIBE_E_INVALID_UTF8, 1},  // past U+10FFFF
      {"ok\xE2\x82", PINSCRIBE_E_INVALID_UTF8, 2},        // cut short
      {"a\x01z", PINSCRIBE_E_FORBIDDEN_CHARACTER, 1},
      {std::string("nul\0in", 6), PINSCRIBE_E_FORBIDDEN_CHARACTER, 3},
      {"tab\tlf\ncr\r", 0, 10},
      {"\xEF\xBF\xBF", PINSCRIBE_E_FORBIDDEN_CHARACTER, 0},
      {"\x02 then \xFF", PINSCRIBE_E_INVALID_UTF8, 7},  // not UTF-8 outranks a forbidden one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    // A value no row expects, so a call that leaves the offset unwritten is caught.
    size_t offset = 12345;
    EXPECT_EQ(pinscribe_check_text(c.text.data(), c.text.size(), &offset), c.code);
    // On success the offset is the text's full length, so the table's offset counts only in
    // failing rows.
    EXPECT_EQ(offset, c.code == 0 ? c.text.size() : c.offset);
    // The offset is optional: passing null must not alter the code.
    EXPECT_EQ(pinscribe_check_text(c.text.data(), c.text.size(), nullptr), c.code);
  }
  // Null is refused even with a length of 0, whereas the empty string above, which has a real
  // pointer, passes.
  EXPECT_EQ(pinscribe_check_text(nullptr, 0, nullptr), PINSCRIBE_E_NULL_ARGUMENT);
}

// What a document's one style writes, between <Style> and </Style>.
std::string StyleBytes(const TempDir& dir, const pinscribe_style& style) {
  // Each call writes the same path again, so the result reflects only the latest style. The checks
  // here are EXPECT because ASSERT needs a function that returns void.
  auto w = Open(dir / "label.kml");
  EXPECT_EQ(pinscribe_document(w.get(), "D", nullptr, 0), 0);
  EXPECT_EQ(pinscribe_add_style(w.get(), &style), 0);
  EXPECT_EQ(Close(w), 0);
  const std::string kml = testing_files::ReadFile(dir / "label.kml");
  // The trailing space matches an opening tag that carries attributes, and keeps longer names such
  // as StyleMap from matching. The returned text starts at this tag.
  const size_t begin = kml.find("<Style ");
  return kml.substr(begin, kml.find("</Style>") - begin);
}

TEST(WriterChecks, LabelScaleOfZeroIsWrittenWhenGivenAndEarlierCallersKeepTheirs) {
  TempDir dir;
  pinscribe_style style{};
  style.size = sizeof style;
  style.id = "s";
  style.has_label_scale = 1;
  // The match includes line breaks and indentation, so a change to the writer's layout fails here
  // as well.
  EXPECT_NE(StyleBytes(dir, style).find("<LabelStyle>\n        <scale>0</scale>\n      </LabelStyle>"),
            std::string::npos);
  // Today's callers: a zeroed struct has no LabelStyle; one of the earlier size, whose
  // has_label_scale is the host's garbage, is read without it.
  style.has_label_scale = 0;
  EXPECT_EQ(StyleBytes(dir, style).find("LabelStyle"), std::string::npos);
  // The offset of has_label_scale is the length of the struct before that field was added, and
  // this size is how the library can tell an earlier caller.
  style.size = offsetof(pinscribe_style, has_label_scale);
  // Any nonzero value would count as given if the field were read, and a LabelStyle with scale 0
  // would appear.
  style.has_label_scale = 0x5A5A;
  EXPECT_EQ(StyleBytes(dir, style).find("LabelStyle"), std::string::npos);
  // Still at the earlier size: a nonzero label scale is written without any flag.
  style.label_scale = 1.5;
  EXPECT_NE(StyleBytes(dir, style).find("<LabelStyle>\n        <scale>1.5</scale>"), std::string::npos);
}

}  // namespace
