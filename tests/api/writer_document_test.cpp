// The documents of the pinscribe_* API beyond the golden one: the structure's edges,
// batches, newer structs, and the forms of each element. Every document is checked
// against the schema.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "writer_support.h"

namespace {

using testing_files::TempDir;
using writer_test::Make;
using writer_test::Point;

// Everything a document holds before its first element when it has neither name nor description.
// Tests that expect exact bytes put their own text between this and kEnd, so a change of indent or
// line ends in the head shows up here first.
constexpr char kStart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
    "  <Document>\n";
constexpr char kEnd[] = "  </Document>\n</kml>\n";

// gtest builds the fixture anew for each test, so each test has a TempDir object of its own and
// can reuse plain file names.
class WriterDocument : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(WriterDocument, CloseAloneWritesAnEmptyDocument) {
  // The callback calls nothing, not even pinscribe_document, so the head and both end tags have to
  // come from opening and closing alone.
  EXPECT_EQ(Make(dir / "empty.kml", [](pinscribe_writer*) {}), std::string(kStart) + kEnd);
  // An empty name and a null description are treated alike: neither leaves an empty element
  // behind.
  EXPECT_EQ(Make(dir / "bare.kml",
                 [](pinscribe_writer* w) { ASSERT_EQ(pinscribe_document(w, "", nullptr, 0), 0); }),
            std::string(kStart) + kEnd)
      << "empty texts leave their elements out";
}

// Coordinates carry no trailing zeros and as many decimals as asked for, cut from the
// double's value; a host of the header before decimals existed gets eight.
TEST_F(WriterDocument, CoordinatesKeepTheDecimalsAskedFor) {
  // The value is rounded first and its trailing zeros dropped after. At two decimals the longitude
  // becomes 13.40 and is written 13.4, while the altitude 1234.567890123 becomes 1234.57.
  const struct {
    size_t size;  // 0: this version's
    // 0 does not mean whole numbers: it gives the same eight places as asking for 8, so zeroed
    // options keep the default.
    int decimals;
    const char* coordinates;
  } cases[] = {
      {0, 0, "13.405,0,1234.56789012"},  // -0.000000004 rounds to 0, unsigned
      {0, 8, "13.405,0,1234.56789012"},
      {0, 5, "13.405,0,1234.56789"},
      {0, 2, "13.4,0,1234.57"},          // 13.405 is 13.40499999... as a double
      {0, 1, "13.4,0,1234.6"},
      {offsetof(pinscribe_options, decimals), 3, "13.405,0,1234.56789012"},  // not read
      {offsetof(pinscribe_options, threads), 2, "13.4,0,1234.57"},  // a 32-bit host's struct
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coordinates);
    pinscribe_options o{};
    // The size decides which fields count. One that ends where decimals begins leaves the 3 unread
    // and gives eight places; one that ends where threads begins still covers decimals, so its 2
    // is obeyed.
    o.size = c.size;
    o.decimals = c.decimals;
    const std::string path = dir / "decimals.kml";
    pinscribe_writer* w = nullptr;
    ASSERT_EQ(pinscribe_open(&w, path.c_str(), &o), 0);
    ASSERT_EQ(pinscribe_document(w, "D", nullptr, 0), 0);
    pinscribe_placemark p = Point("p", 13.405, -0.000000004);
    p.has_altitude = 1;
    p.altitude = 1234.567890123;
    ASSERT_EQ(pinscribe_add_placemark(w, &p), 0);
    ASSERT_EQ(pinscribe_close(w), 0);
    const std::string bytes = testing_files::ReadFile(path);
    // Both tags are part of the search, so a number with digits too many or too few cannot pass as
    // a partial match.
    EXPECT_NE(bytes.find(std::string("<coordinates>") + c.coordinates + "</coordinates>"),
              std::string::npos)
        << bytes;
  }
}

// A host built against a newer header passes larger structs; this version reads its own
// fields and skips the rest, in a batch too.
TEST_F(WriterDocument, LargerStructsOfANewerHeaderWriteTheSameBytes) {
  // The known struct has to be the first member: a pointer to p is then also a pointer to the
  // larger struct, which is how a newer host's array looks to the library.
  struct NewerPlacemark {
    pinscribe_placemark p;
    double later_field[5];
  };
  struct NewerStyle {
    pinscribe_style s;
    const char* later_field;
  };
  const char* names[] = {"first", "second", "third"};
  // The baseline: structs of this version's own layout, with the style's size left at 0 and the
  // placemarks added one at a time. The other two documents must match it byte for byte.
  auto singles = [&](pinscribe_writer* w) {
    pinscribe_style s{};
    s.id = "s";
    s.icon_scale = 1.5;
    ASSERT_EQ(pinscribe_add_style(w, &s), 0);
    for (int i = 0; i < 3; ++i) {
      pinscribe_placemark p = Point(names[i], i, -i);
      p.style = "s";
      ASSERT_EQ(pinscribe_add_placemark(w, &p), 0);
    }
  };
  auto newer = [&](pinscribe_writer* w) {
    NewerStyle s{};
    // The size covers the whole larger struct, later_field included, and not just the part this
    // version knows.
    s.s.size = sizeof s;
    s.s.id = "s";
    s.s.icon_scale = 1.5;
    s.later_field = "ignored";
    ASSERT_EQ(pinscribe_add_style(w, &s.s), 0);
    NewerPlacemark batch[3];
    for (int i = 0; i < 3; ++i) {
      // This assignment replaces the whole known struct, size included, so the size has to be set
      // after it.
      batch[i].p = Point(names[i], i, -i);
      // The first size is the step from one element to the next. The later ones hold 1, which is
      // too short for any placemark and would be refused if it were read, so three placemarks
      // written shows that it is not.
      batch[i].p.size = i == 0 ? sizeof(NewerPlacemark) : 1;  // only the first's counts
      batch[i].p.style = "s";
      // Fills the gap between the known structs with values that are not zero, so that stepping by
      // this version's smaller size would land on them and spoil the output.
      for (double& d : batch[i].later_field) d = -1;
    }
    size_t written = 0;
    ASSERT_EQ(pinscribe_add_placemarks(w, &batch[0].p, 3, &written), 0);
    EXPECT_EQ(written, 3u);
  };
  auto begin = [](pinscribe_writer* w) { ASSERT_EQ(pinscribe_document(w, "D", nullptr, 0), 0); };
  const std::string expected = Make(dir / "singles.kml", [&](pinscribe_writer* w) {
    begin(w);
    singles(w);
  });
  EXPECT_EQ(Make(dir / "newer.kml",
                 [&](pinscribe_writer* w) {
                   begin(w);
                   newer(w);
                 }),
            expected);
  struct {
    pinscribe_options o;
    char later[16];
  } newer_options{};
  newer_options.o.size = sizeof newer_options;  // from a newer header too
  pinscribe_writer* w = nullptr;
  // Opened and closed by hand, because these options have to reach pinscribe_open itself.
  ASSERT_EQ(pinscribe_open(&w, (dir / "options.kml").c_str(), &newer_options.o), 0);
  begin(w);
  singles(w);
  ASSERT_EQ(pinscribe_close(w), 0);
  EXPECT_EQ(testing_files::ReadFile(dir / "options.kml"), expected);
}

TEST_F(WriterDocument, BatchStopsAtTheFirstRefusedPlacemark) {
  pinscribe_placemark batch[3] = {Point("kept", 1, 2), Point("refused", 1, 2), Point("never", 3, 4)};
  // Hour 24 is what gets the second placemark refused; its name and coordinates are fine.
  batch[1].when = "2024-01-01T24:00:00Z";
  // What the batch should leave behind: a document with the first placemark only. Comparing whole
  // files also shows that the refused one leaves no half-written element.
  const std::string with_first = Make(dir / "first.kml", [&](pinscribe_writer* w) {
    ASSERT_EQ(pinscribe_document(w, "D", nullptr, 0), 0);
    ASSERT_EQ(pinscribe_add_placemark(w, &batch[0]), 0);
  });
  EXPECT_EQ(Make(dir / "batch.kml",
                 [&](pinscribe_writer* w) {
                   ASSERT_EQ(pinscribe_document(w, "D", nullptr, 0), 0);
                   // Starts at a value the call cannot produce for a batch of three, so the 1
                   // below must have been stored by the failing call.
                   size_t written = 99;
                   EXPECT_EQ(pinscribe_add_placemarks(w, batch, 3, &written),
                             PINSCRIBE_E_INVALID_TIME);
                   EXPECT_EQ(written, 1u);
                   EXPECT_EQ(pinscribe_errcode(w), PINSCRIBE_E_INVALID_TIME);
                   // A null array is accepted when the count is 0, and the count left from the
                   // call before, 1, is overwritten. The refusal has not made the writer unusable
                   // either.
                   EXPECT_EQ(pinscribe_add_placemarks(w, nullptr, 0, &written), 0);
                   EXPECT_EQ(written, 0u) << "an empty batch writes none";
                 }),
            with_first);
}

TEST_F(WriterDocument, DeepFoldersNestAndCloseEndsThemAll) {
  constexpr int kDepth = 100;
  const std::string doc = Make(dir / "deep.kml", [&](pinscribe_writer* w) {
    ASSERT_EQ(pinscribe_document(w, "Deep", nullptr, 0), 0);
    for (int i = 0; i < kDepth; ++i) {
      ASSERT_EQ(pinscribe_begin_folder(w, std::to_string(i).c_str()), 0);
    }
    const pinscribe_placemark p = Point("bottom", 1, 1);
    ASSERT_EQ(pinscribe_add_placemark(w, &p), 0);
    // Ends 50 of the 100 folders. The other 50 are left open for the close, which must write their
    // end tags before the document's.
    for (int i = 0; i < kDepth / 2; ++i) ASSERT_EQ(pinscribe_end_folder(w), 0);
  });
  size_t opened = 0;
  size_t closed = 0;
  // The two searches cannot count each other's tags, since the slash of an end tag breaks the
  // match. Stepping on by one character is enough to leave the tag just found.
  for (size_t at = 0; (at = doc.find("<Folder>", at)) != std::string::npos; ++at) ++opened;
  for (size_t at = 0; (at = doc.find("</Folder>", at)) != std::string::npos; ++at) ++closed;
  EXPECT_EQ(opened, static_cast<size_t>(kDepth));
  EXPECT_EQ(closed, static_cast<size_t>(kDepth));
  // Folder 0 stands at four spaces inside the document, so folder 1 stands at six and its name at
  // eight.
  EXPECT_NE(doc.find("\n      <Folder>\n        <name>1</name>\n"), std::string::npos)
      << "two spaces a level";
}

TEST_F(WriterDocument, EveryAcceptedTimeFormValidates) {
  // From a bare year to a full time with fraction and offset. 2024-02-29 needs the leap year to be
  // known, and +14:00 is the largest offset XML Schema allows.
  const char* times[] = {"1999",
                         "2024-02",
                         "2024-02-29",
                         "2024-06-01T12:30:45",
                         "2024-06-01T12:30:45Z",
                         "2024-06-01T12:30:45.123456789Z",
                         "2024-06-01T12:30:45+14:00",
                         "2024-06-01T12:30:45.5-09:30"};
  const std::string doc = Make(dir / "times.kml", [&](pinscribe_writer* w) {
    ASSERT_EQ(pinscribe_document(w, "Times", nullptr, 0), 0);
    for (const char* t : times) {
      pinscribe_placemark p = Point(t, 0, 0);
      p.when = t;
      ASSERT_EQ(pinscribe_add_placemark(w, &p), 0) << t;
    }
  });
  for (const char* t : times) {
    // The time is written as it was given, with no conversion to UTC and no padding. The name
    // holds the same text, so the search includes the tags around it.
    EXPECT_NE(doc.find(std::string("<TimeStamp><when>") + t + "</when></TimeStamp>"),
              std::string::npos)
        << t;
  }
}

TEST_F(WriterDocument, StylesWriteOnlyWhatIsGiven) {
  // The initializers go by position: size, id, icon colour, icon scale, icon href, label colour,
  // label scale; fields after these are zero. A zero or null means not given. Only the icon's href
  // has a default that is written, and LabelStyle appears when either of its two values is set.
  // Colours keep leading zeros, as in 01020304.
  const struct {
    pinscribe_style style;
    const char* expected;
  } cases[] = {
      {{0, "bare", 0, 0, nullptr, 0, 0},
       "    <Style id=\"bare\">\n      <IconStyle>\n        <Icon>\n"
       "          <href>http://maps.google.com/mapfiles/kml/pal2/icon18.png</href>\n"
       "        </Icon>\n      </IconStyle>\n    </Style>\n"},
      {{0, "href", 0x01020304u, 0.5, "pins/a&b.png", 0, 0},
       "    <Style id=\"href\">\n      <IconStyle>\n        <color>01020304</color>\n"
       "        <scale>0.5</scale>\n        <Icon>\n          <href>pins/a&amp;b.png</href>\n"
       "        </Icon>\n      </IconStyle>\n    </Style>\n"},
      {{0, "label_scale", 0, 0, nullptr, 0, 2},
       "    <Style id=\"label_scale\">\n      <IconStyle>\n        <Icon>\n"
       "          <href>http://maps.google.com/mapfiles/kml/pal2/icon18.png</href>\n"
       "        </Icon>\n      </IconStyle>\n      <LabelStyle>\n        <scale>2</scale>\n"
       "      </LabelStyle>\n    </Style>\n"},
      {{0, "label_colour", 0, 1e-7, nullptr, 0xFFFFFFFFu, 0},
       "    <Style id=\"label_colour\">\n      <IconStyle>\n        <scale>1e-07</scale>\n"
       "        <Icon>\n"
       "          <href>http://maps.google.com/mapfiles/kml/pal2/icon18.png</href>\n"
       "        </Icon>\n      </IconStyle>\n      <LabelStyle>\n        <color>FFFFFFFF</color>\n"
       "      </LabelStyle>\n    </Style>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style.id);
    const std::string doc = Make(dir / (std::string(c.style.id) + ".kml"), [&](pinscribe_writer* w) {
      // With no name or description, the document is exactly the head, this one style and the end,
      // which lets the whole file be compared.
      ASSERT_EQ(pinscribe_document(w, nullptr, nullptr, 0), 0);
      ASSERT_EQ(pinscribe_add_style(w, &c.style), 0);
    });
    EXPECT_EQ(doc, std::string(kStart) + c.expected + kEnd);
  }
}

TEST_F(WriterDocument, StyleUrlsGetAHashUnlessTheyHaveOne) {
  // A hash anywhere in the text marks it as a finished reference, so styles.kml#shared stays as it
  // is while local becomes #local. Escaping still applies, turning & into &amp;, and UTF-8 bytes
  // pass through unchanged.
  const struct {
    const char* style;
    const char* expected;
  } cases[] = {
      {"local", "<styleUrl>#local</styleUrl>"},
      {"#already", "<styleUrl>#already</styleUrl>"},
      {"Z\xC3\xBCrich", "<styleUrl>#Z\xC3\xBCrich</styleUrl>"},
      {"#a_style_id_longer_than_sixteen.bytes-1", "<styleUrl>#a_style_id_longer_than_sixteen.bytes-1</styleUrl>"},
      {"styles.kml#shared", "<styleUrl>styles.kml#shared</styleUrl>"},
      {"http://example.org/s.kml?a=1&b=2#s", "<styleUrl>http://example.org/s.kml?a=1&amp;b=2#s</styleUrl>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    const std::string doc = Make(dir / "url.kml", [&](pinscribe_writer* w) {
      // None of these styles is ever added: a placemark may name a style the writer has not seen.
      ASSERT_EQ(pinscribe_document(w, nullptr, nullptr, 0), 0);
      pinscribe_placemark p = Point("p", 0, 0);
      p.style = c.style;
      ASSERT_EQ(pinscribe_add_placemark(w, &p), 0);
    });
    EXPECT_NE(doc.find(std::string("      ") + c.expected + "\n"), std::string::npos) << doc;
  }
}

TEST_F(WriterDocument, RawKmlGoesOutAsItIsWithALineEnd) {
  const std::string raw = "    <Style id=\"raw\"><IconStyle><scale>2</scale></IconStyle></Style>";
  const std::string doc = Make(dir / "raw.kml", [&](pinscribe_writer* w) {
    ASSERT_EQ(pinscribe_document(w, nullptr, nullptr, 0), 0);
    ASSERT_EQ(pinscribe_add_raw(w, raw.c_str()), 0);
    // An empty string still gets its line end, which is the second of the two expected below.
    ASSERT_EQ(pinscribe_add_raw(w, ""), 0);
    pinscribe_placemark p = Point("p", 0, 0);
    // The id exists only inside the raw text, so the reference points at an element the writer was
    // given as plain bytes.
    p.style = "raw";
    ASSERT_EQ(pinscribe_add_placemark(w, &p), 0);
  });
  // sizeof counts the terminating zero, hence the 1 taken off; the 2 added covers the line ends of
  // the two raw calls.
  EXPECT_EQ(doc.substr(0, sizeof kStart - 1 + raw.size() + 2),
            std::string(kStart) + raw + "\n\n");
}

// KML's own ranges bound the coordinates, the poles and the antimeridian included; an id
// must be an XML name; a struct of the header before ids reads as having none.
TEST_F(WriterDocument, PlacemarkRangesAndIds) {
  // The limits themselves pass and the smallest step beyond them tried here, 0.00000001, fails.
  // Among the ids, 1st starts with a digit, a:b holds a colon and two words a space; an empty id
  // is accepted like a null one.
  const struct {
    double lon, lat;
    const char* id;
    int expected;
  } cases[] = {
      {180, 90, "edge", 0},
      {-180, -90, nullptr, 0},
      {13.4, -565.46, nullptr, PINSCRIBE_E_COORDINATE_RANGE},
      {180.00000001, 0, nullptr, PINSCRIBE_E_COORDINATE_RANGE},
      {0, -90.00000001, nullptr, PINSCRIBE_E_COORDINATE_RANGE},
      {0, 0, "1st", PINSCRIBE_E_INVALID_ARGUMENT},
      {0, 0, "a:b", PINSCRIBE_E_INVALID_ARGUMENT},
      {0, 0, "two words", PINSCRIBE_E_INVALID_ARGUMENT},
      {0, 0, "", 0},
  };
  const std::string doc = Make(dir / "ranges.kml", [&](pinscribe_writer* w) {
    ASSERT_EQ(pinscribe_document(w, nullptr, nullptr, 0), 0);
    for (const auto& c : cases) {
      pinscribe_placemark p = Point("p", c.lon, c.lat);
      p.id = c.id;
      EXPECT_EQ(pinscribe_add_placemark(w, &p), c.expected) << c.lon << " " << c.lat << " " << (c.id ? c.id : "");
    }
    struct {
      pinscribe_placemark p;
    } older{};
    older.p = Point("older", 1, 2);
    // The struct is declared to end just before id, so the text stored there next lies outside it
    // and must not reach the document.
    older.p.size = offsetof(pinscribe_placemark, id);
    older.p.id = "not-read";
    ASSERT_EQ(pinscribe_add_placemark(w, &older.p), 0);
    // One byte less no longer holds all the fields of the oldest header, and is refused.
    older.p.size = offsetof(pinscribe_placemark, id) - 1;
    EXPECT_EQ(pinscribe_add_placemark(w, &older.p), PINSCRIBE_E_INVALID_ARGUMENT);
  });
  EXPECT_NE(doc.find("    <Placemark id=\"edge\">\n      <name>p</name>"), std::string::npos) << doc;
  EXPECT_EQ(doc.find("not-read"), std::string::npos);
  size_t placemarks = 0;
  for (size_t at = doc.find("<Placemark"); at != std::string::npos; at = doc.find("<Placemark", at + 1)) ++placemarks;
  // The edge, the opposite corner, the one with the empty id and the older struct; the refused
  // ones leave nothing.
  EXPECT_EQ(placemarks, 4u);
}

// displayName goes before the value, escaped, only where one is given; a host of 1.0's
// header, whose struct ends before the field, writes none whatever follows its struct.
TEST_F(WriterDocument, DataDisplayNamesAreWrittenWhereGiven) {
  const pinscribe_data data[] = {{"depth", "12"}, {"kind", "well"}};
  // Runs parallel to data, entry by entry; a null entry leaves displayName out for that datum
  // alone.
  const char* const shown[] = {"depth (ft & in)", nullptr};
  const std::string with = Make(dir / "shown.kml", [&](pinscribe_writer* w) {
    ASSERT_EQ(pinscribe_document(w, "D", nullptr, 0), 0);
    pinscribe_placemark p = Point("p", 0, 0);
    p.data = data;
    p.data_count = 2;
    p.data_display_names = shown;
    ASSERT_EQ(pinscribe_add_placemark(w, &p), 0);
  });
  EXPECT_NE(with.find("<Data name=\"depth\"><displayName>depth (ft &amp; in)</displayName><value>12</value></Data>\n"
                      "        <Data name=\"kind\"><value>well</value></Data>\n"),
            std::string::npos)
      << with;

  const size_t older = offsetof(pinscribe_placemark, id);
  const std::string plain = Make(dir / "plain.kml", [&](pinscribe_writer* w) {
    ASSERT_EQ(pinscribe_document(w, "D", nullptr, 0), 0);
    pinscribe_placemark p = Point("p", 0, 0);
    p.data = data;
    p.data_count = 2;
    ASSERT_EQ(pinscribe_add_placemark(w, &p), 0);
  });
  auto older_batch = [&](pinscribe_writer* w) {
    // Two 1.0 structs end to end: the second's first bytes lie where the first's
    // display names would be.
    std::vector<unsigned char> bytes(2 * older, 0xFF);
    ASSERT_EQ(pinscribe_document(w, "D", nullptr, 0), 0);
    pinscribe_placemark p = Point("p", 0, 0);
    p.size = older;
    p.data = data;
    p.data_count = 2;
    // Copies only the bytes the older struct has, so nothing of p from id onwards comes along.
    std::memcpy(bytes.data(), &p, older);
    std::memcpy(bytes.data() + older, &p, older);
    // Both calls read the first struct, once singly and once as a batch of one, so each path meets
    // the neighbour's bytes. The batch also shows that the written count may be null.
    ASSERT_EQ(pinscribe_add_placemark(w, reinterpret_cast<const pinscribe_placemark*>(bytes.data())), 0);
    ASSERT_EQ(pinscribe_add_placemarks(w, reinterpret_cast<const pinscribe_placemark*>(bytes.data()), 1, nullptr), 0);
  };
  const std::string twice = Make(dir / "older.kml", older_batch);
  EXPECT_EQ(twice.find("displayName"), std::string::npos);
  // body is the length of one placemark's text. If it began at 150 and the document's end tag at
  // 380, body would be 230, and the file with two placemarks must be exactly that much longer than
  // plain.
  const size_t head = plain.find("    <Placemark>"), body = plain.rfind("  </Document>") - head;
  EXPECT_EQ(twice.size(), plain.size() + body)
      << "both placemarks as without display names";
}

}  // namespace
