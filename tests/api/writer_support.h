// Shared pieces of the tests that drive the pinscribe_* C API through its public header.
#ifndef PINSCRIBE_TESTS_API_WRITER_SUPPORT_H
#define PINSCRIBE_TESTS_API_WRITER_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../common/files.h"
#include "../readers/kml_check.h"
#include "pinscribe/writer.h"

// tests/api/writer_golden.c: the calls of tests/golden/writer.kml, after pinscribe_open.
extern "C" int writer_golden_document(pinscribe_writer* w);

namespace writer_test {

struct Discard {
  void operator()(pinscribe_writer* w) const { pinscribe_discard(w); }
};
using Writer = std::unique_ptr<pinscribe_writer, Discard>;

// A writer on path, or null with a failure recorded.
inline Writer Open(const std::string& path, uint32_t flags = 0, size_t buffer_size = 0) {
  pinscribe_options options{};
  options.size = sizeof options;
  options.flags = flags;
  options.buffer_size = buffer_size;
  pinscribe_writer* w = nullptr;
  const int code = pinscribe_open(&w, path.c_str(), &options);
  EXPECT_EQ(code, 0) << "opening " << path << ": " << pinscribe_strerror(code);
  return Writer(w);
}

inline int Close(Writer& w) { return pinscribe_close(w.release()); }

// The golden document written to path; its bytes.
inline std::string WriteGolden(const std::string& path, uint32_t flags = 0, size_t buffer_size = 0) {
  Writer w = Open(path, flags, buffer_size);
  if (!w) return "";
  EXPECT_EQ(writer_golden_document(w.get()), 0);
  EXPECT_EQ(Close(w), 0);
  return testing_files::ReadFile(path);
}

// The document body's calls make between pinscribe_open and pinscribe_close, at path;
// checked against the schema. Its bytes.
inline std::string Make(const std::string& path, const std::function<void(pinscribe_writer*)>& body,
                        uint32_t flags = 0) {
  Writer w = Open(path, flags);
  if (!w) return "";
  body(w.get());
  EXPECT_EQ(Close(w), 0);
  kml_check::ExpectValid(path);
  return testing_files::ReadFile(path);
}

// A placemark with only a name and a position.
inline pinscribe_placemark Point(const char* name, double lon, double lat) {
  pinscribe_placemark p{};
  p.size = sizeof p;
  p.name = name;
  p.longitude = lon;
  p.latitude = lat;
  return p;
}

// Names of the files in folder that end in ".tmp": temporary files left behind.
inline std::vector<std::string> Temporaries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
  }
  return names;
}

}  // namespace writer_test

#endif
