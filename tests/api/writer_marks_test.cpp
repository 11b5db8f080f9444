// What a placemark carries besides its point: a time span, a line to the ground, an icon
// of its own turned by a heading; the document's first view; the files a KMZ holds beside
// its document. Each read back by value and checked against the OGC schema.
#include <gtest/gtest.h>
#include <pinscribe/writer.h>

#include <cmath>
#include <string>

#include "writer_support.h"

namespace {

using kml_check::Quote;
using testing_files::ReadFile;
using testing_files::TempDir;
using testing_files::WriteFile;

pinscribe_placemark Berlin() {
  pinscribe_placemark p{};
  p.size = sizeof p;
  p.name = "Berlin";
  p.longitude = 13.4;
  p.latitude = 52.5;
  return p;
}

class WriterMarks : public ::testing::Test {
 protected:
  // One document of these placemarks, with a LookAt of the box when given; its text.
  std::string Write(const std::string& name, std::initializer_list<pinscribe_placemark> placemarks,
                    const double* box = nullptr) {
    const std::string path = dir / name;
    pinscribe_writer* w = nullptr;
    EXPECT_EQ(pinscribe_open(&w, path.c_str(), nullptr), 0);
    EXPECT_EQ(pinscribe_document(w, "marks", nullptr, 0), 0);
    if (box != nullptr) EXPECT_EQ(pinscribe_look_at(w, box[0], box[1], box[2], box[3]), 0);
    for (const pinscribe_placemark& p : placemarks) EXPECT_EQ(pinscribe_add_placemark(w, &p), 0);
    EXPECT_EQ(pinscribe_close(w), 0);
    kml_check::ExpectValid(path);
    return ReadFile(path);
  }
  TempDir dir;
};

TEST_F(WriterMarks, TimeSpansExtrudeAndAnIconOfItsOwn) {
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
  EXPECT_EQ(plain.find("Time"), std::string::npos);
}

TEST_F(WriterMarks, RefusedByTheOnePlacemarkCheck) {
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
    EXPECT_EQ(pinscribe_check_placemark(&p), c.code);
  }
}

// The view's middle lies inside the box, across the antimeridian too; it goes only right
// after the document's start.
TEST_F(WriterMarks, LookAtFramesTheBox) {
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
    EXPECT_LT(at, kml.find("<Placemark>"));
    const double longitude = std::stod(kml.substr(kml.find("<longitude>") + 11));
    const double latitude = std::stod(kml.substr(kml.find("<latitude>") + 10));
    EXPECT_NEAR(std::fabs(longitude) == 180 ? std::fabs(longitude) : longitude, c.longitude, 1e-9);
    EXPECT_NEAR(latitude, c.latitude, 1e-9);
    const double range = std::stod(kml.substr(kml.find("<range>") + 7));
    EXPECT_GT(range, 1000);
    EXPECT_LT(range, 3.0e6);
  }
  pinscribe_writer* w = nullptr;
  ASSERT_EQ(pinscribe_open(&w, (dir / "late.kml").c_str(), nullptr), 0);
  EXPECT_EQ(pinscribe_look_at(w, 0, 0, 1, 1), PINSCRIBE_E_OUT_OF_ORDER);
  ASSERT_EQ(pinscribe_document(w, "late", nullptr, 0), 0);
  EXPECT_EQ(pinscribe_look_at(w, 0, 10, 1, 1), PINSCRIBE_E_COORDINATE_RANGE);  // south above north
  EXPECT_EQ(pinscribe_look_at(w, 0, 0, 1, 1), 0);
  EXPECT_EQ(pinscribe_look_at(w, 0, 0, 1, 1), PINSCRIBE_E_OUT_OF_ORDER);
  EXPECT_EQ(pinscribe_close(w), 0);
}

TEST_F(WriterMarks, AKmzHoldsItsFilesOnceBesideTheDocument) {
  const std::string icon = dir / "icon.png", kmz = dir / "files.kmz";
  const std::string bytes("\x89PNG\r\n\x1a\n\0binary", 16);
  WriteFile(icon, bytes);
  pinscribe_writer* w = nullptr;
  ASSERT_EQ(pinscribe_open(&w, kmz.c_str(), nullptr), 0);
  ASSERT_EQ(pinscribe_document(w, "files", nullptr, 0), 0);
  EXPECT_EQ(pinscribe_add_file(w, "files/icon.png", icon.c_str()), 0);
  EXPECT_EQ(pinscribe_add_entry(w, "files/shape.svg", "<svg/>", 6), 0);
  const struct {
    const char* name;
    const char* path;
    int code;
  } refused[] = {
      {"files/icon.png", icon.c_str(), PINSCRIBE_E_INVALID_ARGUMENT},  // given before
      {"doc.kml", icon.c_str(), PINSCRIBE_E_INVALID_ARGUMENT},
      {"../up.png", icon.c_str(), PINSCRIBE_E_INVALID_ARGUMENT},
      {"/abs.png", icon.c_str(), PINSCRIBE_E_INVALID_ARGUMENT},
      {"files/a b.png", icon.c_str(), PINSCRIBE_E_INVALID_ARGUMENT},
      {"files/missing.png", "/nonexistent/missing.png", PINSCRIBE_E_FILE_UNREADABLE},
      {"files/dir", "/tmp", PINSCRIBE_E_FILE_UNREADABLE},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(pinscribe_add_file(w, r.name, r.path), r.code);
  }
  pinscribe_placemark p = Berlin();
  p.icon_href = "files/icon.png";
  EXPECT_EQ(pinscribe_add_placemark(w, &p), 0);
  ASSERT_EQ(pinscribe_close(w), 0);
  const kml_check::Output list = kml_check::Run("unzip -Z1 " + Quote(kmz));
  EXPECT_EQ(list.text, "doc.kml\nfiles/icon.png\nfiles/shape.svg\n");
  EXPECT_EQ(kml_check::Run("unzip -p " + Quote(kmz) + " files/icon.png").text, bytes);
  EXPECT_EQ(kml_check::Run("unzip -p " + Quote(kmz) + " files/shape.svg").text, "<svg/>");
  EXPECT_EQ(kml_check::Run("unzip -t " + Quote(kmz)).status, 0);
  kml_check::ExpectValid(kmz);

  ASSERT_EQ(pinscribe_open(&w, (dir / "plain.kml").c_str(), nullptr), 0);
  EXPECT_EQ(pinscribe_add_file(w, "files/icon.png", icon.c_str()), PINSCRIBE_E_NOT_KMZ);
  EXPECT_EQ(pinscribe_close(w), 0);
}

}  // namespace
