// Paths, typed data, screen overlays and files beside doc.kml, read back by GDAL's
// readers and Python's zipfile, and checked against the KML 2.2 schema (a track's gx:
// elements aside: GDAL's LIBKML driver reads them).
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "writer_support.h"

namespace {

using kml_check::Quote;
using testing_files::ReadFile;
using testing_files::TempDir;
using writer_test::Close;
using writer_test::Open;
using writer_test::Point;
using writer_test::Writer;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// ogrinfo's report of path through one driver, its exit status checked.
std::string Ogrinfo(const std::string& path, const std::string& driver) {
  const kml_check::Output out =
      kml_check::Run("ogrinfo -ro -al --config OGR_SKIP " + std::string(driver == "KML" ? "LIBKML" : "KML") +
                     " " + Quote(path));
  EXPECT_EQ(out.status, 0) << out.text;
  return out.text;
}

// The numbers of the first line of an ogrinfo report that starts with head, as values.
std::vector<double> Line(const std::string& report, const std::string& head) {
  std::vector<double> numbers;
  const size_t at = report.find(head);
  if (at == std::string::npos) return numbers;
  std::string line = report.substr(at + head.size(), report.find('\n', at) - at - head.size());
  for (char& c : line) {
    if (c == ',' || c == '(' || c == ')') c = ' ';
  }
  std::istringstream in(line);
  for (double x; in >> x;) numbers.push_back(x);
  return numbers;
}

// The bodies of the elements that open with open and close with close, in order (a
// regex runs out of stack on a long track).
std::vector<std::string> Bodies(const std::string& text, const std::string& open, const std::string& close) {
  std::vector<std::string> bodies;
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    const size_t end = text.find(close, at);
    if (end == std::string::npos) break;
    bodies.push_back(text.substr(at, end + close.size() - at));
  }
  return bodies;
}

// The document with its gx: track cut out, for the schema, which has no gx: elements.
void ExpectValidButGx(std::string text, const std::string& plain) {
  for (const char* name : {"gx:MultiTrack", "gx:Track"}) {
    const size_t at = text.find(std::string("<") + name);
    if (at == std::string::npos) continue;
    const std::string close = std::string("</") + name + ">\n";
    text.erase(at, text.find(close, at) + close.size() - at);
  }
  testing_files::WriteFile(plain, text);
  kml_check::ExpectValid(plain);
}

class WriterExtras : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(WriterExtras, LineStringStreamsItsPointsInOrderAndGdalReadsThem) {
  const std::string path = dir / "line.kml";
  const std::string text = writer_test::Make(path, [](pinscribe_writer* w) {
    ASSERT_EQ(pinscribe_document(w, "paths", nullptr, 0), 0);
    pinscribe_style s{};
    s.size = sizeof s;
    s.id = "red";
    s.line_color = 0xFF0000FF;
    s.line_width = 3.5;
    ASSERT_EQ(pinscribe_add_style(w, &s), 0);
    pinscribe_placemark head = Point("boat", 0, 0);
    head.style = "red";
    ASSERT_EQ(pinscribe_begin_line(w, &head, PINSCRIBE_LINE_STRING), 0);
    // Refused while the line is open, and refused alone.
    const pinscribe_placemark other = Point("other", 1, 1);
    EXPECT_EQ(pinscribe_add_placemark(w, &other), PINSCRIBE_E_OUT_OF_ORDER);
    EXPECT_EQ(pinscribe_begin_folder(w, "f"), PINSCRIBE_E_OUT_OF_ORDER);
    EXPECT_EQ(pinscribe_line_point(w, 200, 0, 0, nullptr), PINSCRIBE_E_COORDINATE_RANGE);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(pinscribe_line_point(w, 10 + i * 0.5, 50 - i, 99, "x"), 0);
    ASSERT_EQ(pinscribe_end_line(w), 0);
    EXPECT_EQ(pinscribe_end_line(w), PINSCRIBE_E_OUT_OF_ORDER);
  });
  EXPECT_NE(text.find("<LineStyle>\n        <color>FF0000FF</color>\n        <width>3.5</width>"),
            std::string::npos) << text;
  EXPECT_NE(text.find("<tessellate>1</tessellate>\n        <coordinates>10,50 10.5,49 11,48 11.5,47"
                      "</coordinates>"), std::string::npos) << text;
  for (const char* driver : {"KML", "LIBKML"}) {
    EXPECT_EQ(Line(Ogrinfo(path, driver), "LINESTRING ("),
              (std::vector<double>{10, 50, 10.5, 49, 11, 48, 11.5, 47})) << driver;
  }
}

TEST_F(WriterExtras, TrackHasAWhenPerCoordInPiecesAndLibkmlReadsEveryPoint) {
  // 3 points make one gx:Track; 2,500 a gx:MultiTrack of pieces of 1,024, 1,024 and 452.
  for (const int points : {3, 2500}) {
    SCOPED_TRACE(points);
    const std::string path = dir / ("track" + std::to_string(points) + ".kml");
    Writer w = Open(path);
    ASSERT_EQ(pinscribe_document(w.get(), "tracks", nullptr, 0), 0);
    pinscribe_placemark head = Point("walk", 0, 0);
    head.has_altitude = 1;
    head.altitude_mode = PINSCRIBE_ABSOLUTE;
    ASSERT_EQ(pinscribe_begin_line(w.get(), &head, PINSCRIBE_LINE_TRACK), 0);
    EXPECT_EQ(pinscribe_line_point(w.get(), 1, 2, 3, nullptr), PINSCRIBE_E_NULL_ARGUMENT);
    EXPECT_EQ(pinscribe_line_point(w.get(), 1, 2, 3, "noon"), PINSCRIBE_E_INVALID_TIME);
    for (int i = 0; i < points; ++i) {
      char when[32];
      std::snprintf(when, sizeof when, "2024-05-01T%02d:%02d:%02dZ", i / 3600, i / 60 % 60, i % 60);
      ASSERT_EQ(pinscribe_line_point(w.get(), 7 + i * 1e-4, 45, 100 + i, when), 0);
    }
    ASSERT_EQ(pinscribe_end_line(w.get()), 0);
    ASSERT_EQ(Close(w), 0);
    const std::string text = ReadFile(path);
    EXPECT_EQ(Count(text, "<when>"), static_cast<size_t>(points));
    EXPECT_EQ(Count(text, "<gx:coord>"), static_cast<size_t>(points));
    EXPECT_EQ(Count(text, "<gx:MultiTrack"), points > 1024 ? 1u : 0u);
    EXPECT_EQ(Count(text, "<gx:Track"), points > 1024 ? 3u : 1u);
    // Each piece has as many whens as coords, its whens first.
    for (const std::string& body : Bodies(text, "<gx:Track", "</gx:Track>")) {
      EXPECT_EQ(Count(body, "<when>"), Count(body, "<gx:coord>"));
      EXPECT_LT(body.rfind("</when>"), body.find("<gx:coord>"));
    }
    EXPECT_NE(text.find("<gx:coord>7 45 100</gx:coord>"), std::string::npos);
    const std::string report = Ogrinfo(path, "LIBKML");
    // LIBKML reads a track as a line of its points, a multi-track as lines of them.
    const std::vector<double> read = Line(report, points > 1024 ? "MULTILINESTRING Z (" : "LINESTRING Z (");
    ASSERT_EQ(read.size(), 3u * points) << report.substr(0, 3000);
    EXPECT_EQ(std::vector<double>(read.begin(), read.begin() + 6), (std::vector<double>{7, 45, 100, 7.0001, 45, 101}));
    ExpectValidButGx(text, dir / "plain.kml");
  }
}

TEST_F(WriterExtras, SchemaFieldsReachGdalAsTheirTypes) {
  const std::string path = dir / "typed.kml";
  const std::string text = writer_test::Make(path, [](pinscribe_writer* w) {
    ASSERT_EQ(pinscribe_document(w, "typed", nullptr, 0), 0);
    const pinscribe_field fields[] = {
        {"count", "int", nullptr}, {"depth", "double", "depth (m)"}, {"site", "string", nullptr},
        {"seen", "string", "seen (YYYY-MM-DD)"}};
    pinscribe_schema s{sizeof s, "fields", "Fields", fields, 4};
    const pinscribe_field bad_type[] = {{"x", "integer", nullptr}};
    pinscribe_schema bad{sizeof bad, "bad", nullptr, bad_type, 1};
    EXPECT_EQ(pinscribe_add_schema(w, &bad), PINSCRIBE_E_INVALID_ARGUMENT);
    ASSERT_EQ(pinscribe_add_schema(w, &s), 0);
    // A second schema of that id would make two elements of one XML id.
    pinscribe_schema again{sizeof again, "fields", "Other", bad_type + 0, 0};
    EXPECT_EQ(pinscribe_add_schema(w, &again), PINSCRIBE_E_INVALID_ARGUMENT);
    pinscribe_style style{};
    style.size = sizeof style;
    style.id = "late";
    EXPECT_EQ(pinscribe_add_style(w, &style), PINSCRIBE_E_OUT_OF_ORDER);
    const pinscribe_data data[] = {{"count", "12"}, {"depth", "3.25"}, {"site", "A & B"}, {"seen", "2024-05-01"}};
    pinscribe_placemark p = Point("one", 5, 6);
    p.data = data;
    p.data_count = 4;
    p.schema = "fields";
    ASSERT_EQ(pinscribe_add_placemark(w, &p), 0);
    EXPECT_EQ(pinscribe_add_schema(w, &s), PINSCRIBE_E_OUT_OF_ORDER);
  });
  EXPECT_NE(text.find("<SchemaData schemaUrl=\"#fields\">\n          <SimpleData name=\"count\">12</SimpleData>"),
            std::string::npos) << text;
  // ogrinfo's own choice of driver for KML, LIBKML, types the fields by the schema (the
  // older KML driver reads every datum as text, whatever the schema says).
  for (const char* driver : {"LIBKML"}) {
    const std::string report = Ogrinfo(path, driver);
    for (const char* field : {"count: Integer", "depth: Real", "site: String", "seen: String",
                              "count (Integer) = 12", "depth (Real) = 3.25", "site (String) = A & B"}) {
      EXPECT_NE(report.find(field), std::string::npos) << driver << ": " << field << "\n" << report;
    }
  }
}

TEST_F(WriterExtras, FilesGoIntoTheKmzOnceBeforeOrAfterDocKml) {
  const std::string path = dir / "files.kmz";
  const std::string png("\x89PNG\r\n\x1a\n-not-really", 19);
  {
    Writer w = Open(path);
    ASSERT_EQ(pinscribe_add_entry(w.get(), "files/first.png", png.data(), png.size()), 0);
    // One entry a name, as a file system that ignores case unpacks them: one file.
    for (const char* again : {"files/first.png", "files/FIRST.png", "Files/First.PNG"}) {
      EXPECT_EQ(pinscribe_add_entry(w.get(), again, "", 0), PINSCRIBE_E_DUPLICATE_ENTRY) << again;
    }
    // A size no memory holds is out of memory, not a failure of the library's; the name
    // stays free.
    for (size_t huge : {SIZE_MAX, SIZE_MAX / 2}) {
      EXPECT_EQ(pinscribe_add_entry(w.get(), "files/huge.bin", "abc", huge), PINSCRIBE_E_NO_MEMORY) << huge;
    }
    for (const char* bad : {"", "doc.kml", "DOC.KML", "Doc.kml", "TILES/x.png", "/abs.png", "a/../b.png", "c:x.png",
                            "a\\b.png", "a//b", "dir/", "./x.png"}) {
      EXPECT_EQ(pinscribe_add_entry(w.get(), bad, "", 0), PINSCRIBE_E_INVALID_ARGUMENT) << bad;
    }
    ASSERT_EQ(pinscribe_document(w.get(), "files", nullptr, 0), 0);
    pinscribe_screen_overlay o{sizeof o, "Legend", "files/first.png", 0, 1, 0, 0};
    ASSERT_EQ(pinscribe_add_screen_overlay(w.get(), &o), 0);
    o.x = 1.5;
    EXPECT_EQ(pinscribe_add_screen_overlay(w.get(), &o), PINSCRIBE_E_INVALID_NUMBER);
    ASSERT_EQ(pinscribe_add_entry(w.get(), "files/later.txt", "later", 5), 0);
    ASSERT_EQ(Close(w), 0);
  }
  const kml_check::Output listing = kml_check::Run(
      kml_check::Python() + " -c 'import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
      "print([n for n in z.namelist()]); print(z.read(\"files/first.png\") == bytes.fromhex(sys.argv[2])); "
      "print(z.read(\"files/later.txt\")); print(z.testzip())' " + Quote(path) + " " +
      "89504e470d0a1a0a2d6e6f742d7265616c6c79");
  EXPECT_EQ(listing.text, "['files/first.png', 'doc.kml', 'files/later.txt']\nTrue\nb'later'\nNone\n");
  kml_check::ExpectValid(path);
  const std::string doc = ReadFile(kml_check::KmlOf(path));
  EXPECT_NE(doc.find("<href>files/first.png</href>"), std::string::npos);
  EXPECT_NE(doc.find("<overlayXY x=\"0\" y=\"1\" xunits=\"fraction\" yunits=\"fraction\"/>"), std::string::npos);
  EXPECT_NE(doc.find("<size x=\"-1\" y=\"-1\" xunits=\"pixels\" yunits=\"pixels\"/>"), std::string::npos);

  Writer kml = Open(dir / "plain.kml");
  EXPECT_EQ(pinscribe_add_entry(kml.get(), "files/a.png", "", 0), PINSCRIBE_E_NOT_KMZ);
}


// PINSCRIBE_COMPACT lays out every block as the default does, less its indent and its
// line ends: each a line of its own, a multi-track's points and all; the first view too,
// padded to its size as the default's is.
TEST_F(WriterExtras, CompactWritesEveryBlockOnALineOfItsOwn) {
  const auto write = [&](const std::string& path, uint32_t flags) {
    Writer w = Open(path, flags);
    EXPECT_EQ(pinscribe_document(w.get(), "every block", "all", 1), 0);
    EXPECT_EQ(pinscribe_look_at(w.get(), 170, -10, -170, 10), 0);
    pinscribe_style s{};
    s.size = sizeof s;
    s.id = "red";
    s.icon_color = 0xFF0000FF;
    s.line_color = 0xFF0000FF;
    s.line_width = 2;
    EXPECT_EQ(pinscribe_add_style(w.get(), &s), 0);
    EXPECT_EQ(pinscribe_add_style_map(w.get(), "smred", "red", "red"), 0);
    const pinscribe_field fields[] = {{"count", "int", nullptr}, {"seen", "string", "seen (day)"}};
    pinscribe_schema schema{sizeof schema, "fields", "Fields", fields, 2};
    EXPECT_EQ(pinscribe_add_schema(w.get(), &schema), 0);
    pinscribe_screen_overlay o{sizeof o, "Legend", "files/legend.png", 0, 1, 0, 0};
    EXPECT_EQ(pinscribe_add_screen_overlay(w.get(), &o), 0);
    EXPECT_EQ(pinscribe_begin_folder(w.get(), "f"), 0);
    const pinscribe_data data[] = {{"count", "12"}, {"seen", "2024-05-01"}};
    pinscribe_placemark p = Point("typed", 5, 6);
    p.data = data;
    p.data_count = 2;
    p.schema = "fields";
    p.when = "2024-05-01";
    EXPECT_EQ(pinscribe_add_placemark(w.get(), &p), 0);
    pinscribe_placemark marked = Point("marked", 7, 8);
    marked.time_begin = "2024-05-01";
    marked.time_end = "2024-06-01";
    marked.icon_href = "files/boat.png";
    marked.heading = 45;
    marked.icon_scale = 1.5;
    marked.extrude = 1;
    marked.has_altitude = 1;
    marked.altitude = 10;
    marked.altitude_mode = PINSCRIBE_ABSOLUTE;
    EXPECT_EQ(pinscribe_add_placemark(w.get(), &marked), 0);
    pinscribe_placemark head = Point("path", 0, 0);
    head.style = "smred";
    head.has_altitude = 1;
    head.altitude_mode = PINSCRIBE_RELATIVE_TO_GROUND;
    EXPECT_EQ(pinscribe_begin_line(w.get(), &head, PINSCRIBE_LINE_STRING), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pinscribe_line_point(w.get(), i, 1, 2, nullptr), 0);
    EXPECT_EQ(pinscribe_end_line(w.get()), 0);
    head.name = "track";
    EXPECT_EQ(pinscribe_begin_line(w.get(), &head, PINSCRIBE_LINE_TRACK), 0);
    for (int i = 0; i < 1100; ++i) EXPECT_EQ(pinscribe_line_point(w.get(), i * 1e-3, 1, 2, "2024-05-01"), 0);
    EXPECT_EQ(pinscribe_end_line(w.get()), 0);
    EXPECT_EQ(pinscribe_end_folder(w.get()), 0);
    EXPECT_EQ(Close(w), 0);
    return ReadFile(path);
  };
  const std::string indented = write(dir / "indented.kml", 0);
  const std::string compact = write(dir / "compact.kml", PINSCRIBE_COMPACT);
  ASSERT_EQ(Count(indented, "<gx:MultiTrack"), 1u);
  // Alike but for the layout: line ends dropped, with the indent after them and the first
  // view's padding before.
  const auto flat = [](const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\n') {
        out += text[i];
        continue;
      }
      while (!out.empty() && out.back() == ' ') out.pop_back();
      while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
    }
    return out;
  };
  EXPECT_EQ(flat(compact), flat(indented));
  EXPECT_LT(compact.size(), indented.size());
  std::vector<std::string> lines;
  std::istringstream in(compact);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line.substr(0, line.find('>') + 1));
    if (lines.back() == "<LookAt>") EXPECT_EQ(line.size() + 1, 320u) << line;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<kml xmlns=\"http://www.opengis.net/kml/2.2\">",
                       "<Document>", "<name>", "<open>", "<description>", "<LookAt>", "<Style id=\"red\">",
                       "<StyleMap id=\"smred\">", "<Schema name=\"Fields\" id=\"fields\">", "<ScreenOverlay>",
                       "<Folder>", "<name>", "<Placemark>", "<Placemark>", "<Placemark>", "<Placemark>", "</Folder>",
                       "</Document>", "</kml>"}));
  // The schema's, less the gx: track.
  std::string plain = compact;
  const size_t at = plain.find("<gx:MultiTrack");
  const std::string close = "</gx:MultiTrack>";
  plain.erase(at, plain.find(close, at) + close.size() - at);
  testing_files::WriteFile(dir / "plain.kml", plain);
  kml_check::ExpectValid(dir / "plain.kml");
}

}  // namespace
