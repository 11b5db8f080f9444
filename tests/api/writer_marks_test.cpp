// What a placemark carries besides its point: a time span, a line to the ground, an icon
// of its own turned by a heading; the document's first view; the files a KMZ holds beside
// its document. Each read back by value and checked against the OGC schema.
#include <gtest/gtest.h>
#include <pinscribe/pyramid.h>
#include <pinscribe/writer.h>

#include <cmath>
#include <string>

#include "writer_support.h"

namespace {

using kml_check::Quote;
using testing_files::ReadFile;
using testing_files::TempDir;
using testing_files::WriteFile;

// Starts from a zeroed struct with size set, so every field not named here is zero or null. Each
// test copies this valid placemark and changes just the fields it is about; the plain case below
// shows that zeros for icon, heading and times write no Style and no TimeSpan.
pinscribe_placemark Berlin() {
  pinscribe_placemark p{};
  p.size = sizeof p;
  p.name = "Berlin";
  p.longitude = 13.4;
  p.latitude = 52.5;
  return p;
}

// The fixture is built anew for each test, so the same short file names can be used in several
// tests without one seeing another's output.
class WriterMarks : public ::testing::Test {
 protected:
  // One document of these placemarks, with a LookAt of the box when given; its text.
  std::string Write(const std::string& name, std::initializer_list<pinscribe_placemark> placemarks,
                    const double* box = nullptr) {
    const std::string path = dir / name;
    pinscribe_writer* w = nullptr;
    // Null options leave the choice of format to the ending of the name: first.kmz below becomes
    // an archive through this same call. The checks are EXPECT because ASSERT returns without a
    // value, which a function returning a string cannot do.
    EXPECT_EQ(pinscribe_open(&w, path.c_str(), nullptr), 0);
    EXPECT_EQ(pinscribe_document(w, "marks", nullptr, 0), 0);
    // The box is west, south, east, north. With default options the view must go in here, between
    // the document's start and its first placemark; later it would be refused as out of order.
    if (box != nullptr) EXPECT_EQ(pinscribe_look_at(w, box[0], box[1], box[2], box[3]), 0);
    for (const pinscribe_placemark& p : placemarks) EXPECT_EQ(pinscribe_add_placemark(w, &p), 0);
    EXPECT_EQ(pinscribe_close(w), 0);
    // Validated only after close, when the document has its end tags and stands under its final
    // name.
    kml_check::ExpectValid(path);
    return ReadFile(path);
  }
  TempDir dir;
};

TEST_F(WriterMarks, TimeSpansExtrudeAndAnIconOfItsOwn) {
  // Four copies differ in one respect each: a span with both ends, one with only a begin, one with
  // only an end, and one with height and icon. Precision is mixed on purpose: a day, a full UTC
  // time, a month and a year must each come back as given.
  pinscribe_placemark both = Berlin(), begun = Berlin(), ended = Berlin(), high = Berlin();
  both.time_begin = "2024-01-01", both.time_end = "2024-12-31T23:59:59Z";
  begun.time_begin = "2024-03";
  ended.time_end = "2025";
  high.has_altitude = 1, high.altitude = 120, high.altitude_mode = PINSCRIBE_ABSOLUTE, high.extrude = 1;
  high.icon_href = "files/arrow.png", high.heading = 45.5;
  high.icon_color = 0xff0000ffu, high.icon_scale = 0.8;
  const std::string kml = Write("marks.kml", {both, begun, ended, high});
  EXPECT_NE(kml.find("<TimeSpan><begin>2024-01-01</begin><end>2024-12-31T23:59:59Z</end></TimeSpan>"),
            std::string::npos);
  EXPECT_NE(kml.find("<TimeSpan><begin>2024-03</begin></TimeSpan>"), std::string::npos);
  EXPECT_NE(kml.find("<TimeSpan><end>2025</end></TimeSpan>"), std::string::npos);
  // The strings include line breaks and indentation, so they pin the order of the elements as well
  // as their values. The KML schema fixes that order: extrude before altitudeMode here, and color,
  // scale, heading, Icon within IconStyle below.
  EXPECT_NE(kml.find("        <extrude>1</extrude>\n        <altitudeMode>absolute</altitudeMode>\n"),
            std::string::npos);
  EXPECT_NE(kml.find("      <Style>\n        <IconStyle>\n          <color>FF0000FF</color>\n"
                     "          <scale>0.8</scale>\n          <heading>45.5</heading>\n"
                     "          <Icon><href>files/arrow.png</href></Icon>\n"),
            std::string::npos)
      << kml;
  // A placemark with none of these is written as before: no Style, no TimeSpan.
  const std::string plain = Write("plain.kml", {Berlin()});
  EXPECT_EQ(plain.find("<Style>"), std::string::npos);
  // The bare word catches a TimeStamp as well as a TimeSpan; nothing else in this document
  // contains it.
  EXPECT_EQ(plain.find("Time"), std::string::npos);
}

TEST_F(WriterMarks, RefusedByTheOnePlacemarkCheck) {
  // Each row breaks a valid placemark in one way, so the code returned can come from that change
  // alone. The first row's two times are both well formed; it is having an instant and a span
  // together that is refused. In "2024-13" the shape is right but the month is not, and the byte
  // 0xFF occurs nowhere in UTF-8.
  const struct {
    const char* what;
    void (*set)(pinscribe_placemark&);
    int code;
  } cases[] = {
      {"when and begin", [](pinscribe_placemark& p) { p.when = "2024", p.time_begin = "2023"; },
       PINSCRIBE_E_INVALID_ARGUMENT},
      {"begin not a time", [](pinscribe_placemark& p) { p.time_begin = "yesterday"; }, PINSCRIBE_E_INVALID_TIME},
      {"end not a time", [](pinscribe_placemark& p) { p.time_end = "2024-13"; }, PINSCRIBE_E_INVALID_TIME},
      {"heading past a turn", [](pinscribe_placemark& p) { p.heading = 361; },
       PINSCRIBE_E_INVALID_NUMBER},
      {"negative scale", [](pinscribe_placemark& p) { p.icon_scale = -1; }, PINSCRIBE_E_INVALID_NUMBER},
      {"icon not UTF-8", [](pinscribe_placemark& p) { p.icon_href = "\xff.png"; }, PINSCRIBE_E_INVALID_UTF8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pinscribe_placemark p = Berlin();
    c.set(p);
    // The check takes a placemark without any writer, so no file is needed here.
    EXPECT_EQ(pinscribe_check_placemark(&p), c.code);
  }
}

// The view's middle lies inside the box, across the antimeridian too; it goes only right
// after the document's start.
TEST_F(WriterMarks, LookAtFramesTheBox) {
  // A west greater than east means the box crosses the antimeridian. For 175 to -165 the east edge
  // counts as 195, the middle is 185, and that is written as -175.
  const struct {
    double box[4];
    double longitude, latitude;
  } cases[] = {
      {{10, 40, 20, 50}, 15, 45},
      {{170, -20, -170, -10}, 180, -15},  // across the antimeridian: 170 to 190
      {{175, 0, -165, 2}, -175, 1},
  };
  for (const auto& c : cases) {
    const std::string kml = Write("view.kml", {Berlin()}, c.box);
    const size_t at = kml.find("    <LookAt>\n      <longitude>");
    ASSERT_NE(at, std::string::npos) << kml;
    // Also makes the searches below sound: the first longitude, latitude and range in the text are
    // then the view's own.
    EXPECT_LT(at, kml.find("<Placemark>"));
    // The number added is the length of the tag, 11 characters for <longitude>; stod then stops by
    // itself at the next angle bracket.
    const double longitude = std::stod(kml.substr(kml.find("<longitude>") + 11));
    const double latitude = std::stod(kml.substr(kml.find("<latitude>") + 10));
    // 180 and -180 are the same meridian, so either passes. Any other longitude keeps its sign, or
    // -175 could not be told from 175.
    EXPECT_NEAR(std::fabs(longitude) == 180 ? std::fabs(longitude) : longitude, c.longitude, 1e-9);
    EXPECT_NEAR(latitude, c.latitude, 1e-9);
    const double range = std::stod(kml.substr(kml.find("<range>") + 7));
    // Loose bounds in metres, 1 km to 3,000 km, for boxes 10 to 20 degrees wide: they catch a
    // wrong unit or a zero without fixing the formula.
    EXPECT_GT(range, 1000);
    EXPECT_LT(range, 3.0e6);
  }
  pinscribe_writer* w = nullptr;
  ASSERT_EQ(pinscribe_open(&w, (dir / "late.kml").c_str(), nullptr), 0);
  EXPECT_EQ(pinscribe_look_at(w, 0, 0, 1, 1), PINSCRIBE_E_OUT_OF_ORDER);
  ASSERT_EQ(pinscribe_document(w, "late", nullptr, 0), 0);
  // A refused box does not use up the one view a document may have: the valid call after it still
  // succeeds, and the next is then out of order.
  EXPECT_EQ(pinscribe_look_at(w, 0, 10, 1, 1), PINSCRIBE_E_COORDINATE_RANGE);  // south above north
  EXPECT_EQ(pinscribe_look_at(w, 0, 0, 1, 1), 0);
  EXPECT_EQ(pinscribe_look_at(w, 0, 0, 1, 1), PINSCRIBE_E_OUT_OF_ORDER);
  // Calls refused for their arguments or order do not spoil the writer; close still succeeds.
  EXPECT_EQ(pinscribe_close(w), 0);
}

// PINSCRIBE_VIEW_LATER: the view given after the points takes the bytes it takes given
// first; where no room can be left (standard output), it must come first.
TEST_F(WriterMarks, AViewGivenLaterTakesTheSameBytes) {
  const double box[] = {170, -20, -170, -10};
  // The reference bytes. The documents below must use the same title and the same placemark, or
  // the comparisons would fail for reasons unrelated to the view.
  const std::string first = Write("first.kml", {Berlin()}, box);
  pinscribe_options o{};
  o.size = sizeof o;
  o.flags = PINSCRIBE_VIEW_LATER;
  pinscribe_writer* w = nullptr;
  const std::string path = dir / "later.kml";
  ASSERT_EQ(pinscribe_open(&w, path.c_str(), &o), 0);
  ASSERT_EQ(pinscribe_document(w, "marks", nullptr, 0), 0);
  pinscribe_placemark p = Berlin();
  EXPECT_EQ(pinscribe_add_placemark(w, &p), 0);
  // The refusal leaves the reserved place open, so the good box that follows still fits; a second
  // good box does not.
  EXPECT_EQ(pinscribe_look_at(w, 0, 10, 1, 1), PINSCRIBE_E_COORDINATE_RANGE);
  EXPECT_EQ(pinscribe_look_at(w, box[0], box[1], box[2], box[3]), 0);
  EXPECT_EQ(pinscribe_look_at(w, box[0], box[1], box[2], box[3]), PINSCRIBE_E_OUT_OF_ORDER);
  ASSERT_EQ(pinscribe_close(w), 0);
  EXPECT_EQ(ReadFile(path), first);
  kml_check::ExpectValid(path);
  // Never given: a blank line where it would have gone, valid all the same.
  ASSERT_EQ(pinscribe_open(&w, (dir / "never.kml").c_str(), &o), 0);
  ASSERT_EQ(pinscribe_document(w, "marks", nullptr, 0), 0);
  EXPECT_EQ(pinscribe_add_placemark(w, &p), 0);
  ASSERT_EQ(pinscribe_close(w), 0);
  kml_check::ExpectValid(dir / "never.kml");
  // A KMZ: the same archive, byte for byte, whether the view comes first or last.
  Write("first.kmz", {Berlin()}, box);
  // The view flag stays set, so this archive is written with the view still to come.
  o.flags |= PINSCRIBE_KMZ;
  ASSERT_EQ(pinscribe_open(&w, (dir / "later.kmz").c_str(), &o), 0);
  ASSERT_EQ(pinscribe_document(w, "marks", nullptr, 0), 0);
  EXPECT_EQ(pinscribe_add_placemark(w, &p), 0);
  EXPECT_EQ(pinscribe_look_at(w, box[0], box[1], box[2], box[3]), 0);
  ASSERT_EQ(pinscribe_close(w), 0);
  // Compares with the plain KML file, so the late view is checked in the unpacked document as well
  // as in the archive's bytes.
  EXPECT_EQ(kml_check::Run("unzip -p " + Quote(dir / "later.kmz") + " doc.kml").text, first);
  EXPECT_TRUE(ReadFile(dir / "later.kmz") == ReadFile(dir / "first.kmz"));
  EXPECT_EQ(kml_check::Run("unzip -tq " + Quote(dir / "later.kmz")).status, 0);
}

TEST_F(WriterMarks, AKmzHoldsItsFilesOnceBesideTheDocument) {
  const std::string icon = dir / "icon.png", kmz = dir / "files.kmz";
  // The length is given because of the NUL inside, where a plain C string would end. The 16 bytes
  // are 8 of signature, the NUL, 6 letters and the literal's own terminating NUL.
  const std::string bytes("\x89PNG\r\n\x1a\n\0binary", 16);
  WriteFile(icon, bytes);
  pinscribe_writer* w = nullptr;
  ASSERT_EQ(pinscribe_open(&w, kmz.c_str(), nullptr), 0);
  ASSERT_EQ(pinscribe_document(w, "files", nullptr, 0), 0);
  EXPECT_EQ(pinscribe_add_file(w, "files/icon.png", icon.c_str()), 0);
  // Six is the length of the text without its terminator; the entry read back below must hold
  // exactly that.
  EXPECT_EQ(pinscribe_add_entry(w, "files/shape.svg", "<svg/>", 6), 0);
  const struct {
    const char* name;
    const char* path;
    int code;
  } refused[] = {
      {"files/icon.png", icon.c_str(), PINSCRIBE_E_DUPLICATE_ENTRY},  // given before
      {"doc.kml", icon.c_str(), PINSCRIBE_E_INVALID_ARGUMENT},
      {"../up.png", icon.c_str(), PINSCRIBE_E_INVALID_ARGUMENT},
      {"/abs.png", icon.c_str(), PINSCRIBE_E_INVALID_ARGUMENT},
      {"files/a b.png", icon.c_str(), PINSCRIBE_E_INVALID_ARGUMENT},
      {"files/missing.png", "/nonexistent/missing.png", PINSCRIBE_E_FILE_UNREADABLE},
      {"files/dir", "/tmp", PINSCRIBE_E_FILE_UNREADABLE},
  };
  // All of these go to the writer that already holds two good entries. The listing after close
  // shows that a refusal leaves no entry behind and does not stop the archive from being finished.
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(pinscribe_add_file(w, r.name, r.path), r.code);
  }
  pinscribe_placemark p = Berlin();
  p.icon_href = "files/icon.png";
  EXPECT_EQ(pinscribe_add_placemark(w, &p), 0);
  ASSERT_EQ(pinscribe_close(w), 0);
  const kml_check::Output list = kml_check::Run("unzip -Z1 " + Quote(kmz));
  // The document comes first although the files were added before its placemark, then the files in
  // the order they were given.
  EXPECT_EQ(list.text, "doc.kml\nfiles/icon.png\nfiles/shape.svg\n");
  EXPECT_EQ(kml_check::Run("unzip -p " + Quote(kmz) + " files/icon.png").text, bytes);
  EXPECT_EQ(kml_check::Run("unzip -p " + Quote(kmz) + " files/shape.svg").text, "<svg/>");
  EXPECT_EQ(kml_check::Run("unzip -t " + Quote(kmz)).status, 0);
  kml_check::ExpectValid(kmz);

  ASSERT_EQ(pinscribe_open(&w, (dir / "plain.kml").c_str(), nullptr), 0);
  // Refused because the target is plain KML, even before a document is begun.
  EXPECT_EQ(pinscribe_add_file(w, "files/icon.png", icon.c_str()), PINSCRIBE_E_NOT_KMZ);
  EXPECT_EQ(pinscribe_close(w), 0);
}

// A pyramid's files: once in the KMZ; the root refers to them beside it, the tiles one
// folder up, by icon and by the quoted name in a description.
TEST_F(WriterMarks, APyramidHoldsItsFilesOnceForEveryTile) {
  const std::string photo = dir / "photo.jpg", kmz = dir / "pyramid.kmz";
  WriteFile(photo, std::string("\xff\xd8\xff\0jpeg", 8));
  pinscribe_pyramid_options o{};
  o.size = sizeof o;
  // One point to a tile forces three placemarks apart, so that both the root and the tiles have
  // references to check.
  o.tile_points = 1;
  pinscribe_pyramid* p = nullptr;
  ASSERT_EQ(pinscribe_pyramid_open(&p, kmz.c_str(), &o), 0);
  EXPECT_EQ(pinscribe_pyramid_add_file(p, "files/photo.jpg", photo.c_str()), 0);
  EXPECT_EQ(pinscribe_pyramid_add_entry(p, "files/icon.png", "png", 3), 0);
  EXPECT_EQ(pinscribe_pyramid_add_file(p, "files/photo.jpg", photo.c_str()), PINSCRIBE_E_DUPLICATE_ENTRY);
  // The tiles/ folder holds the pyramid's own documents, so a caller's file may not go there.
  EXPECT_EQ(pinscribe_pyramid_add_file(p, "tiles/x.png", photo.c_str()), PINSCRIBE_E_INVALID_ARGUMENT);
  EXPECT_EQ(pinscribe_pyramid_add_file(p, "files/gone.jpg", "/nonexistent/gone.jpg"), PINSCRIBE_E_FILE_UNREADABLE);
  for (int i = 0; i < 3; ++i) {
    pinscribe_placemark m = Berlin();
    // Longitudes 13.4, 43.4 and 73.4, far enough apart to be distinct points.
    m.longitude += i * 30;
    m.icon_href = "files/icon.png";
    m.description = "<img src=\"files/photo.jpg\"/> and files/photo.jpg unquoted";
    EXPECT_EQ(pinscribe_pyramid_add(p, &m, 3 - i), 0);
  }
  ASSERT_EQ(pinscribe_pyramid_close(p, nullptr, nullptr), 0);
  const std::string list = kml_check::Run("unzip -Z1 " + Quote(kmz)).text;
  // The two names stand next to each other in the order added, so none of the refused files came
  // between them.
  EXPECT_NE(list.find("files/photo.jpg\nfiles/icon.png\n"), std::string::npos) << list;
  EXPECT_EQ(kml_check::Run("unzip -p " + Quote(kmz) + " files/photo.jpg").text, ReadFile(photo));
  const std::string root = kml_check::Run("unzip -p " + Quote(kmz) + " doc.kml").text;
  // The single quotes keep the shell from expanding the pattern; unzip matches it and prints all
  // the tiles as one text.
  const std::string tiles = kml_check::Run("unzip -p " + Quote(kmz) + " 'tiles/*.kml'").text;
  EXPECT_NE(root.find("<href>files/icon.png</href>"), std::string::npos);
  EXPECT_NE(root.find("src=\"files/photo.jpg\""), std::string::npos);
  EXPECT_NE(tiles.find("<href>../files/icon.png</href>"), std::string::npos) << tiles;
  // Only the quoted name gains the "../"; the same words in running text stay as they were. The
  // closing bracket reads &gt; because the description is escaped as XML text.
  EXPECT_NE(tiles.find("src=\"../files/photo.jpg\"/&gt; and files/photo.jpg unquoted"), std::string::npos)
      << tiles;
  // Finding one corrected link is not enough: this shows that no tile kept a link meant for the
  // root.
  EXPECT_EQ(tiles.find("<href>files/"), std::string::npos);

  // A flat cut in KML has nowhere to put them.
  o.max_points = 2;
  ASSERT_EQ(pinscribe_pyramid_open(&p, (dir / "cut.kml").c_str(), &o), 0);
  EXPECT_EQ(pinscribe_pyramid_add_file(p, "files/photo.jpg", photo.c_str()), PINSCRIBE_E_NOT_KMZ);
  EXPECT_EQ(pinscribe_pyramid_discard(p), 0);
}

}  // namespace
