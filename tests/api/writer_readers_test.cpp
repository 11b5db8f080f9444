// A document full of hostile text, read back by real readers: it must be well-formed,
// valid KML 2.2, and every text must come back as the host gave it.
#include <gtest/gtest.h>

#include <deque>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "writer_support.h"

namespace {

using kml_check::Folded;
using kml_check::GdalFeature;
using kml_check::Json;
using testing_files::TempDir;
using testing_files::WriteFile;
using writer_test::Close;
using writer_test::Open;
using writer_test::Writer;

// Writes one document of awkward texts through the C API and compares what two Python readers and
// two GDAL drivers read from it. A Document is a list of containers holding Expected placemarks;
// Write turns it into API calls, ExpectedJson into the text the Python readers are compared with,
// and ExpectGdalAgrees walks it directly. The suite runs with descriptions escaped and as raw
// markup, and a separate test covers carriage returns in raw markup. The const char* fields own
// nothing, so their texts must outlive the Document.
struct Expected {
  const char* name;
  const char* description;  // unique: readers' features are found by it
  const char* snippet;
  const char* style;
  const char* when;
  double lon, lat;
  int has_altitude;
  double altitude;
  // Compared only when has_altitude is nonzero; otherwise the expected mode is null.
  int mode;
  std::vector<std::pair<std::string, std::string>> data;
};

// The path is given in full, not relative to the container before, so that Write can work out
// which folders to end and which to begin.
struct Container {
  std::vector<std::string> path;  // folder names, outermost first; empty: the document
  std::vector<Expected> placemarks;
};

struct Document {
  const char* name;
  const char* description;
  std::vector<Container> containers;  // depth first, each in or beside the one before
};

// The texts mix XML's special characters, the ]]> that would end a CDATA section, all three line
// endings, four-byte UTF-8 and entities that must not be decoded twice. One placemark has nothing
// but a description and the position 0, 0, to show that absent fields stay absent. All pointers
// are to string literals, so they stay valid after the return.
Document Hostile() {
  return {
      "Doc ]]> & \"quotes\" <b>bold</b>",
      "<script>alert(\"doc\")</script>\r\nsecond line & more",
      {
          {{},
           {{"Fish & \"Chips\" <Ltd> ]]>",
             "line one\r\nline two\rline three\nend",
             "emoji \xF0\x9F\x98\x80 & \xE6\x9D\xB1\xE4\xBA\xAC",
             "s",
             "2024-02-29T23:59:59.5+01:00",
             13.405, 52.52, 0, 0, 0,
             {{"a \"quoted\" name", "value ]]> & <x>"},
              {"it's <data> & more", "crlf\r\nin a value"},
              {"tab\tand\nnewline", ""},
              {"\xF0\x9F\x98\x80", "&amp; stays &amp;"}}},
            {nullptr, "only a description, no name", nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, {}}}},
          {{"Folder <&> \"q\" ]]>"},
           {{"CR\r\nin a name", "<script>evil()</script>", "]]>", "#s", nullptr,
             -180, 90, 1, 1000, PINSCRIBE_ABSOLUTE, {}},
            {"'single' \"double\"", "&amp; &lt;already escaped&gt;", nullptr, nullptr, "2024",
             -0.12345678, 51.5, 0, 0, 0, {{"x", "<![CDATA[not a section]]>"}}}}},
          {{"Folder <&> \"q\" ]]>", "Inner \xF0\x9F\x98\x80"},
           {{"  padded  and  spaced  ", "\ttabbed\t and Z\xC3\xBCrich", nullptr, nullptr,
             "2024-05", 179.99999999, -89.99999999, 1, 12.5, PINSCRIBE_RELATIVE_TO_GROUND,
             {{"empty", ""}}}}},
      }};
}

// Markup descriptions go in CDATA, where XML readers turn CR into LF; those are kept
// out of this document (see RawMarkupKeepsCarriageReturns).
Document WithoutCarriageReturnsInDescriptions(Document d) {
  // Static because the returned Document points into it after this function ends.
  static std::deque<std::string> keep;  // where the texts live: push_back moves none
  auto strip = [](const char* text) -> const char* {
    if (text == nullptr) return nullptr;
    // CR LF and a lone CR each become one LF: "one\r\ntwo\rthree" gives "one\ntwo\nthree". Names,
    // snippets and data are not passed through here and keep their CRs.
    std::string s = std::regex_replace(std::string(text), std::regex("\r\n?"), "\n");
    keep.push_back(s);
    return keep.back().c_str();
  };
  d.description = strip(d.description);
  for (Container& c : d.containers) {
    for (Expected& p : c.placemarks) p.description = strip(p.description);
  }
  return d;
}

// Returns void because the ASSERT macros need it; a failed one leaves only this function, not the
// test that called it.
void Write(const std::string& path, const Document& d, uint32_t flags) {
  Writer w = Open(path, flags);
  ASSERT_TRUE(w);
  ASSERT_EQ(pinscribe_document(w.get(), d.name, d.description, 1), 0);
  pinscribe_style s{};
  s.id = "s";
  s.icon_color = 0xFF0000FFu;
  ASSERT_EQ(pinscribe_add_style(w.get(), &s), 0);
  std::vector<std::string> open;
  for (const Container& c : d.containers) {
    // Ends folders until the open ones are a prefix of the wanted path. The size test must come
    // first, as std::equal reads as many elements of c.path as open has. With nothing open the
    // ranges are equal and the loop stops.
    while (open.size() > c.path.size() ||
           !std::equal(open.begin(), open.end(), c.path.begin())) {
      ASSERT_EQ(pinscribe_end_folder(w.get()), 0);
      open.pop_back();
    }
    // Begins only what the shared prefix lacks: going from {A} to {A, B} begins B alone.
    for (size_t i = open.size(); i < c.path.size(); ++i) {
      ASSERT_EQ(pinscribe_begin_folder(w.get(), c.path[i].c_str()), 0);
      open.push_back(c.path[i]);
    }
    for (const Expected& want : c.placemarks) {
      std::vector<pinscribe_data> data;
      // Bound by reference, so the pointers lead into d's own strings, which outlive the call
      // below.
      for (const auto& [name, value] : want.data) data.push_back({name.c_str(), value.c_str()});
      pinscribe_placemark p{};
      p.name = want.name;
      p.description = want.description;
      p.snippet = want.snippet;
      p.style = want.style;
      p.when = want.when;
      p.longitude = want.lon;
      p.latitude = want.lat;
      p.has_altitude = want.has_altitude;
      p.altitude = want.altitude;
      p.altitude_mode = want.mode;
      p.data = data.data();
      p.data_count = data.size();
      ASSERT_EQ(pinscribe_add_placemark(w.get(), &p), 0) << want.description;
    }
  }
  // The last container's folders are still open here; closing the writer ends them.
  ASSERT_EQ(Close(w), 0);
}

// The document as tests/readers/read_kml.py describes it.
std::string ExpectedJson(const Document& d) {
  std::string j = "{\"document\": {\"name\": " + Json(d.name) + ", \"description\": " +
                  Json(d.description) + "}, \"containers\": [";
  for (size_t c = 0; c < d.containers.size(); ++c) {
    const Container& container = d.containers[c];
    j += c ? ", " : "";
    j += "{\"path\": [";
    for (size_t i = 0; i < container.path.size(); ++i) j += (i ? ", " : "") + Json(container.path[i]);
    j += "], \"placemarks\": [";
    for (size_t i = 0; i < container.placemarks.size(); ++i) {
      const Expected& p = container.placemarks[i];
      // A style given as "s" or "#s" is expected as "#s", since the file refers to it by URL
      // fragment.
      const std::string style =
          p.style == nullptr ? "null" : Json(std::string(p.style[0] == '#' ? "" : "#") + p.style);
      char coordinates[128];
      if (p.has_altitude) {
        // 17 significant digits bring a double back exactly, so the comparison loses nothing. Each
        // number takes at most 24 characters, so three with their brackets and commas fit well
        // within the buffer.
        std::snprintf(coordinates, sizeof coordinates, "[%.17g, %.17g, %.17g]", p.lon, p.lat, p.altitude);
      } else {
        std::snprintf(coordinates, sizeof coordinates, "[%.17g, %.17g]", p.lon, p.lat);
      }
      // Without an altitude, or when clamped to the ground, which is KML's default, no mode is
      // expected.
      const char* mode = !p.has_altitude || p.mode == PINSCRIBE_CLAMP_TO_GROUND ? nullptr
                         : p.mode == PINSCRIBE_ABSOLUTE ? "absolute" : "relativeToGround";
      j += i ? ", " : "";
      j += "{\"name\": " + Json(p.name) + ", \"description\": " + Json(p.description) +
           ", \"snippet\": " + Json(p.snippet) + ", \"style\": " + style +
           ", \"when\": " + Json(p.when) + ", \"altitude_mode\": " + Json(mode) +
           ", \"coordinates\": " + coordinates + ", \"data\": [";
      // Pairs in an array rather than an object keep the order of the data, and would keep
      // repeated names.
      for (size_t k = 0; k < p.data.size(); ++k) {
        j += (k ? ", [" : "[") + Json(p.data[k].first) + ", " + Json(p.data[k].second) + "]";
      }
      j += "]}";
    }
    j += "]}";
  }
  return j + "]}";
}

// Puts the expected JSON beside the KML file and lets each reader compare the two. EXPECT, not
// ASSERT, so the second reader still runs when the first disagrees.
void ExpectPythonReadersAgree(const std::string& path, const Document& d) {
  const std::string expected = path + ".expected.json";
  WriteFile(expected, ExpectedJson(d));
  for (const char* reader : {"etree", "fastkml"}) {
    const kml_check::Output out = kml_check::CompareWithPython(reader, path, expected);
    EXPECT_EQ(out.status, 0) << reader << " reads otherwise:\n" << out.text;
  }
}

// GDAL's LIBKML driver keeps texts exactly; its KML driver changes white space (line
// breaks become spaces, leading blanks go), so there runs of white space count as one.
void ExpectGdalAgrees(const std::string& path, const Document& d) {
  for (const std::string driver : {"LIBKML", "KML"}) {
    SCOPED_TRACE(driver);
    const bool exact = driver == "LIBKML";
    const std::string description_field = exact ? "description" : "Description";
    // Applied to both sides of a comparison, so that folding never hides a difference on one side
    // only.
    auto as_read = [&](const std::string& text) { return exact ? text : Folded(text); };
    const std::vector<GdalFeature> features = kml_check::ReadWithGdal(path, driver);
    size_t expected_count = 0;
    for (const Container& c : d.containers) {
      for (const Expected& p : c.placemarks) {
        ++expected_count;
        SCOPED_TRACE(p.description);
        const GdalFeature* found = nullptr;
        for (const GdalFeature& f : features) {
          // The last match wins, so descriptions must differ even after folding, and none may be
          // null, as each is made into a std::string.
          if (as_read(f.Field(description_field)) == as_read(p.description)) found = &f;
        }
        ASSERT_NE(found, nullptr) << "no feature has this description; read:\n"
                                  << [&] {
                                       std::string all;
                                       for (const GdalFeature& f : features) all += f.text;
                                       return all;
                                     }();
        // A placemark without a name is expected to read as an empty one.
        EXPECT_EQ(as_read(found->Field("Name")), p.name == nullptr ? "" : as_read(p.name));
        if (exact) {
          for (const auto& [name, value] : p.data) {
            // Empty values are left to the Python comparison, which includes them.
            if (value.empty()) continue;
            EXPECT_NE(found->text.find(" (String) = " + value + "\n"), std::string::npos)
                << "the value of " << name;
          }
        }
        std::smatch m;
        // Takes "POINT (13.405 52.52)" as well as "POINT Z (-180 90 1000)"; the groups are
        // longitude and latitude, and the altitude is not compared here.
        static const std::regex point(R"(POINT Z? ?\(([-0-9.e+]+) ([-0-9.e+]+))");
        ASSERT_TRUE(std::regex_search(found->text, m, point)) << found->text;
        // Rounding to eight decimals moves a coordinate by up to 5e-9; the rest is slack for
        // floating point.
        EXPECT_NEAR(std::stod(m[1]), p.lon, 5.1e-9);
        EXPECT_NEAR(std::stod(m[2]), p.lat, 5.1e-9);
      }
    }
    // The search above proves that none is missing, this that none is extra: Hostile has 2 + 2 + 1
    // = 5.
    EXPECT_EQ(features.size(), expected_count);
  }
}

// The parameter is the flags value given to the writer.
class WriterReaders : public ::testing::TestWithParam<uint32_t> {
 protected:
  TempDir dir;
};

TEST_P(WriterReaders, HostileTextReadsBackExactly) {
  const bool raw = GetParam() == PINSCRIBE_RAW_MARKUP;
  const Document d = raw ? WithoutCarriageReturnsInDescriptions(Hostile()) : Hostile();
  const std::string path = dir / "hostile.kml";
  Write(path, d, GetParam());
  const std::string bytes = testing_files::ReadFile(path);
  // Comparing with raw checks both ways: the tag must be there in the raw run and must not be in
  // the escaped one.
  EXPECT_EQ(bytes.find("<script>") != std::string::npos, raw)
      << "markup stays markup only when asked";
  // Holds in the escaped run although one data value contains this very text, because its < is
  // written as an entity.
  EXPECT_EQ(bytes.find("<![CDATA[") != std::string::npos, raw);
  kml_check::ExpectValid(path);
  ExpectPythonReadersAgree(path, d);
  ExpectGdalAgrees(path, d);
}

INSTANTIATE_TEST_SUITE_P(Descriptions, WriterReaders, ::testing::Values(0u, PINSCRIBE_RAW_MARKUP),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names.
                           return info.param == 0 ? "Escaped" : "RawMarkup";
                         });

// Every XML reader turns a CR inside CDATA into LF, so markup descriptions must carry
// their CRs outside the sections to come back unchanged.
TEST(WriterReadersFault, RawMarkupKeepsCarriageReturns) {
  TempDir dir;
  Document d = Hostile();
  // The first container is enough: its first description has CR LF, a lone CR and a plain LF, and
  // the document's own description has a CR LF.
  d.containers.resize(1);
  const std::string path = dir / "cr.kml";
  Write(path, d, PINSCRIBE_RAW_MARKUP);
  kml_check::ExpectValid(path);
  ExpectPythonReadersAgree(path, d);
}

}  // namespace
