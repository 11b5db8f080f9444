// KMZ output: a ZIP that three readers take, whose doc.kml is the very KML the same calls
// write, and that costs no more memory for a million placemarks than for a thousand.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "writer_support.h"

namespace {

using kml_check::Quote;
using testing_files::Golden;
using testing_files::ReadFile;
using testing_files::TempDir;
using writer_test::WriteGolden;

// doc.kml of a KMZ as Python's zipfile reads it, after its checks of the archive.
std::string EntryByZipfile(const std::string& path) {
  const kml_check::Output out =
      kml_check::Run(kml_check::Python() + " " + Quote(kml_check::ReaderScript("kmz_entry.py")) + " " +
          Quote(path));
  EXPECT_EQ(out.status, 0) << out.text;
  return out.text;
}

class WriterKmz : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(WriterKmz, ThreeReadersTakeItAndFindTheSameDocument) {
  const std::string path = dir / "golden.kmz";
  WriteGolden(path);
  const kml_check::Output test = kml_check::Run("unzip -t " + Quote(path));
  EXPECT_EQ(test.status, 0) << test.text;
  EXPECT_NE(test.text.find("No errors detected"), std::string::npos) << test.text;
  EXPECT_TRUE(EntryByZipfile(path) == Golden("writer.kml"))
      << "doc.kml differs from the KML the same calls write";
  kml_check::ExpectValid(path);

  std::set<std::string> names;
  const auto features = kml_check::ReadWithGdal(path, "LIBKML");
  for (const auto& f : features) names.insert(f.Field("Name"));
  EXPECT_EQ(features.size(), 7u);
  EXPECT_EQ(names, (std::set<std::string>{"Origin", "Berlin", "Gozo", "Ground", "",
                                          "After the folders", "Inside an unclosed folder"}));
}

TEST_F(WriterKmz, EveryWayOfAskingForKmzWritesTheSameArchive) {
  const std::string expected = WriteGolden(dir / "first.kmz");
  const struct {
    const char* name;
    uint32_t flags;
    size_t buffer_size;
  } cases[] = {
      {"same.kmz", 0, 0},
      {"upper.KMZ", 0, 0},
      {"mixed.kMz", 0, 0},
      {"flagged.kml", PINSCRIBE_KMZ, 0},
      {"no-ending", PINSCRIBE_KMZ, 0},
      {"small-buffer.kmz", 0, 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(WriteGolden(dir / c.name, c.flags, c.buffer_size) == expected);
  }
  EXPECT_TRUE(WriteGolden(dir / "plain.kml") == Golden("writer.kml")) << "no KMZ unasked";
  EXPECT_TRUE(WriteGolden(dir / "plain.kmz.kml") == Golden("writer.kml"));
}

TEST_F(WriterKmz, EmptyDocumentIsAWholeArchive) {
  const std::string path = dir / "empty.kmz";
  writer_test::Writer w = writer_test::Open(path);
  ASSERT_TRUE(w);
  ASSERT_EQ(writer_test::Close(w), 0);
  EXPECT_EQ(EntryByZipfile(path),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n  <Document>\n  </Document>\n</kml>\n");
  EXPECT_EQ(kml_check::Run("unzip -t " + Quote(path)).status, 0);
  kml_check::ExpectValid(path);
}

// The peak resident memory, in KiB, of a child process that writes count placemarks to
// path; -1 if it failed.
long PeakKib(const std::string& path, long count) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    pinscribe_writer* w = nullptr;
    // Two deflate threads on any machine, so that the buffers in flight have one ceiling.
    pinscribe_options options{};
    options.threads = 2;
    if (pinscribe_open(&w, path.c_str(), &options) != 0) _exit(1);
    pinscribe_style s{};
    s.id = "s";
    int code = pinscribe_document(w, "Many", "placemarks", 0);
    if (code == 0) code = pinscribe_add_style(w, &s);
    if (code == 0) code = pinscribe_begin_folder(w, "All");
    char name[48];
    for (long i = 0; code == 0 && i < count; ++i) {
      std::snprintf(name, sizeof name, "Placemark %ld", i);
      pinscribe_placemark p = writer_test::Point(name, (i % 36000) / 100.0 - 180,
                                                 (i % 18000) / 100.0 - 90);
      p.style = "s";
      p.description = "a few words";
      code = pinscribe_add_placemark(w, &p);
    }
    if (code == 0) code = pinscribe_close(w);
    _exit(code == 0 ? 0 : 2);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss;
}

TEST_F(WriterKmz, MemoryStaysFlatAtAMillionPlacemarks) {
  // The chunks queued for and coming back from the deflate threads are bounded (some
  // 3 MiB with two threads), but how many of them a run ever fills at once depends on
  // how the threads were scheduled, and a longer run is likelier to fill them all; so
  // the smaller run may have touched fewer. What the bound rules out is growth with the
  // count: 8 MiB over 900,000 placemarks is under 10 bytes each.
  constexpr long kGrowthKib = 8192;
  for (const char* name : {"many.kmz", "many.kml"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    const long small = PeakKib(path, 100000);
    kml_check::ExpectValid(path);
    const long large = PeakKib(path, 1000000);
    ASSERT_GT(small, 0);
    ASSERT_GT(large, 0);
    EXPECT_GT(std::filesystem::file_size(path), 1000000u) << "the million was written";
    std::printf("%s: peak %ld KiB for 100,000 placemarks, %ld KiB for 1,000,000\n", name, small,
                large);
    EXPECT_LT(large - small, kGrowthKib);
    std::filesystem::remove(path);
  }
}

}  // namespace
