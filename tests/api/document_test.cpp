/*
 * Writes whole KML files through the global MakeKML calls and checks them in two ways: byte for
 * byte against golden files, and by having outside programs read them back. The calls take no
 * handle and share one open channel, so each test must go from MakeKMLFileBegin to MakeKMLFileEnd
 * before it reads its file. For the read-back, ogrinfo's printed report is parsed into points and
 * compared with what was written, so xmllint and an ogrinfo with both KML drivers must be
 * installed.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "../common/golden_document.h"
#include "api_support.h"

// Defined in a C source file, so it needs C linkage here to be found by the linker. It returns 0
// only if every call reported success.
extern "C" int c_host_write_frame(const char* path);

namespace {

using testing_files::Golden;
using testing_files::ReadFile;

using DocumentTest = ApiTest;

TEST_F(DocumentTest, WholeDocumentMatchesGolden) {
  const std::string path = dir / "document.kml";
  golden::WriteDocument(golden::Linked(), path.c_str());
  EXPECT_EQ(ReadFile(path), Golden("document.kml"));
}

TEST_F(DocumentTest, CHostWritesTheSameFrame) {
  const std::string path = dir / "c.kml";
  ASSERT_EQ(c_host_write_frame(path.c_str()), 0);
  EXPECT_EQ(ReadFile(path), Golden("frame.kml"));
}

// A name of 5000 bytes must not be cut at some internal buffer size. Null arguments are written as
// empty text: a null style leaves a bare "#", and a null name an empty element.
TEST_F(DocumentTest, LongNameIsWrittenWhole) {
  const std::string path = dir / "long.kml";
  const std::string name(5000, 'N');
  MakeKMLFileBegin(path.c_str());
  MakeKMLPoint(name.c_str(), nullptr, 1, 2);
  MakeKMLPoint(nullptr, "s", 1, 2);
  MakeKMLFileEnd();
  const std::string tail = "</name>\r\t <styleUrl>#</styleUrl>\r";
  EXPECT_NE(ReadFile(path).find("<name>" + name + tail), std::string::npos);
  EXPECT_NE(ReadFile(path).find("<name></name>\r\t <styleUrl>#s</styleUrl>"), std::string::npos);
}

// What a real KML reader makes of a file of ours.
struct ReadPoint {
  std::string name;
  double lon, lat;
};

// Returns what the command printed, or nothing if it could not be started. The exit status is
// dropped, so callers have to judge by the output.
std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::vector<ReadPoint> ReadWithGdal(const std::string& driver, const std::string& path) {
  // Each driver reads the file only when the other one is out of the way.
  const std::string other = driver == "KML" ? "LIBKML" : "KML";
  // Error output is merged in so that the failure message below can show why nothing was read.
  const std::string out =
      Run("ogrinfo -ro -al -q --config OGR_SKIP " + other + " '" + path + "' 2>&1");
  std::vector<ReadPoint> points;
  const std::regex name_re(R"(^\s*Name \(String\) = (.*)$)");
  const std::regex point_re(R"(POINT Z? ?\(([-0-9.eE+]+) ([-0-9.eE+]+))");
  std::string name;
  std::smatch m;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    // The report gives a feature's name before its geometry, so the name is kept until the POINT
    // line that completes the pair.
    if (std::regex_search(line, m, name_re)) name = m[1];
    if (std::regex_search(line, m, point_re)) {
      points.push_back({name, std::stod(m[1]), std::stod(m[2])});
    }
    start = end + 1;
  }
  if (points.empty()) ADD_FAILURE() << driver << " read nothing:\n" << out;
  return points;
}

TEST_F(DocumentTest, RealReadersFindEveryPlacemark) {
  const std::vector<ReadPoint> written = {
      {"Berlin", 13.405, 52.52},
      {"S\xC3\xA3o Paulo", -46.633308, -23.55052},
      {"Fish &amp; Chips", -0.1276, 51.507222},
      {"Edge", -180, 90},
      {"Tiny", 0.000000015, -0.000000005},
      {"Half", 45.001953125, -35.743451125},
  };
  const std::string path = dir / "readback.kml";
  MakeKMLFileBegin(path.c_str());
  MakeKMLHeader("Read back", "Points for real readers");
  MakeKMLStyle(1, 0x000000FFu);
  MakeKMLDataBegin("Points");
  for (const auto& p : written) MakeKMLPoint(p.name.c_str(), "smL1", p.lon, p.lat);
  MakeKMLDataEnd();
  MakeKMLFileEnd();

  EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
  for (const std::string driver : {"KML", "LIBKML"}) {
    SCOPED_TRACE(driver);
    const std::vector<ReadPoint> read = ReadWithGdal(driver, path);
    // The sizes must match before the loop uses one index for both lists.
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i) {
      const std::string expected_name =
          std::regex_replace(written[i].name, std::regex("&amp;"), "&");
      EXPECT_EQ(read[i].name, expected_name);
      EXPECT_NEAR(read[i].lon, written[i].lon, 1e-8) << expected_name;
      EXPECT_NEAR(read[i].lat, written[i].lat, 1e-8) << expected_name;
    }
  }
}

}  // namespace
