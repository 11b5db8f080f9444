// Batches: placemarks formatted for a writer apart from it, then appended. The bytes
// must be those of single adds in every layout, and a batch that no longer fits its
// writer must be refused with nothing written.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "writer_support.h"

namespace {

using testing_files::ReadFile;
using testing_files::TempDir;
using writer_test::Close;
using writer_test::Open;
using writer_test::Writer;

struct FreeBatch {
  void operator()(pinscribe_batch* b) const { pinscribe_batch_free(b); }
};
using Batch = std::unique_ptr<pinscribe_batch, FreeBatch>;

Batch OpenBatch(pinscribe_writer* w) {
  pinscribe_batch* b = nullptr;
  EXPECT_EQ(pinscribe_batch_open(w, &b), 0);
  return Batch(b);
}

// Placemark k of a small set that touches every block a row of the command has: escaped
// texts, altitudes, a time, data with display names, markup in the description.
struct Sample {
  std::string name, description;
  pinscribe_data data[2];
  const char* shown[2] = {"Kind of it", nullptr};
  pinscribe_placemark p{};
  Sample(const Sample&) = delete;
  Sample& operator=(const Sample&) = delete;
  // Good while the sample lives, a temporary's to the end of its statement.
  const pinscribe_placemark* get() const { return &p; }
  explicit Sample(int k) {
    name = "Point " + std::to_string(k) + " <&> \"q\"";
    description = k % 2 ? "<b>bold</b> & more" : "";
    data[0] = {"kind", k % 3 ? "a<b" : ""};
    data[1] = {"note", "n"};
    p = writer_test::Point(name.c_str(), -179.123456789 + k % 300, 45.5 - k * 1e-9);
    p.style = k % 2 ? "s" : "#s";
    p.description = description.c_str();
    p.has_altitude = k % 4 == 0;
    p.altitude = 12.25 * k;
    p.altitude_mode = k % 4 == 0 ? PINSCRIBE_ABSOLUTE : 0;
    p.when = k % 5 == 0 ? "2024-03-01" : nullptr;
    p.data = data;
    p.data_count = 2;
    p.data_display_names = shown;
  }
};

constexpr int kSamples = 40;

// A document whose placemarks come from body, in a folder, with decimals and flags.
std::string Document(const std::string& path, uint32_t flags, int decimals,
                     const std::function<void(pinscribe_writer*)>& body) {
  pinscribe_options options{};
  options.size = sizeof options;
  options.flags = flags;
  options.decimals = decimals;
  pinscribe_writer* raw = nullptr;
  EXPECT_EQ(pinscribe_open(&raw, path.c_str(), &options), 0);
  Writer w(raw);
  pinscribe_style style{};
  style.id = "s";
  EXPECT_EQ(pinscribe_document(w.get(), "batches", nullptr, 0), 0);
  EXPECT_EQ(pinscribe_add_style(w.get(), &style), 0);
  EXPECT_EQ(pinscribe_begin_folder(w.get(), "f"), 0);
  body(w.get());
  EXPECT_EQ(pinscribe_end_folder(w.get()), 0);
  EXPECT_EQ(Close(w), 0);
  return ReadFile(path);
}

TEST(WriterBatch, SameBytesAsSingleAddsInEveryLayout) {
  TempDir dir;
  const struct {
    uint32_t flags;
    int decimals;
  } cases[] = {{0, 0}, {PINSCRIBE_COMPACT, 0}, {PINSCRIBE_RAW_MARKUP, 3}, {PINSCRIBE_KMZ, 5},
               {PINSCRIBE_COMPACT | PINSCRIBE_WRITE_BEHIND, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags) + ", decimals " + std::to_string(c.decimals));
    const std::string single = Document(dir / "single", c.flags, c.decimals, [](pinscribe_writer* w) {
      for (int k = 0; k < kSamples; ++k) ASSERT_EQ(pinscribe_add_placemark(w, Sample(k).get()), 0);
    });
    // In parts: the first ten, a single add between, then the rest in two appends.
    const std::string batched = Document(dir / "batched", c.flags, c.decimals, [](pinscribe_writer* w) {
      Batch b = OpenBatch(w);
      for (int k = 0; k < kSamples; ++k) {
        if (k == 10) continue;
        ASSERT_EQ(pinscribe_batch_add_placemark(b.get(), Sample(k).get()), 0);
      }
      ASSERT_EQ(pinscribe_batch_count(b.get()), size_t{kSamples - 1});
      ASSERT_EQ(pinscribe_add_batch(w, b.get(), 0, 10), 0);
      ASSERT_EQ(pinscribe_add_placemark(w, Sample(10).get()), 0);
      ASSERT_EQ(pinscribe_add_batch(w, b.get(), 10, 5), 0);
      ASSERT_EQ(pinscribe_add_batch(w, b.get(), 15, kSamples - 16), 0);
    });
    EXPECT_FALSE(single.empty());
    EXPECT_EQ(batched, single);
  }
}

TEST(WriterBatch, RefusedPlacemarkLeavesTheBatchAsItWas) {
  TempDir dir;
  const std::string single = Document(dir / "single", 0, 0, [](pinscribe_writer* w) {
    for (int k = 0; k < 3; ++k) ASSERT_EQ(pinscribe_add_placemark(w, Sample(k).get()), 0);
  });
  const std::string batched = Document(dir / "batched", 0, 0, [](pinscribe_writer* w) {
    Batch b = OpenBatch(w);
    ASSERT_EQ(pinscribe_batch_add_placemark(b.get(), Sample(0).get()), 0);
    // The code of pinscribe_add_placemark for each fault, at the placemark that has it.
    Sample range(1), control(1), time(1);
    range.p.latitude = 91;
    EXPECT_EQ(pinscribe_batch_add_placemark(b.get(), range.get()), PINSCRIBE_E_COORDINATE_RANGE);
    control.p.name = "bad \x01";
    EXPECT_EQ(pinscribe_batch_add_placemark(b.get(), control.get()), PINSCRIBE_E_FORBIDDEN_CHARACTER);
    time.p.when = "yesterday";
    EXPECT_EQ(pinscribe_batch_add_placemark(b.get(), time.get()), PINSCRIBE_E_INVALID_TIME);
    EXPECT_EQ(pinscribe_batch_add_placemark(b.get(), nullptr), PINSCRIBE_E_NULL_ARGUMENT);
    EXPECT_EQ(pinscribe_batch_count(b.get()), 1u);
    ASSERT_EQ(pinscribe_batch_add_placemark(b.get(), Sample(1).get()), 0);
    ASSERT_EQ(pinscribe_batch_add_placemark(b.get(), Sample(2).get()), 0);
    ASSERT_EQ(pinscribe_add_batch(w, b.get(), 0, 3), 0);
  });
  EXPECT_EQ(batched, single);
}

TEST(WriterBatch, ClearedBatchIsReused) {
  TempDir dir;
  const std::string single = Document(dir / "single", 0, 0, [](pinscribe_writer* w) {
    for (int k = 0; k < 4; ++k) ASSERT_EQ(pinscribe_add_placemark(w, Sample(k).get()), 0);
  });
  const std::string batched = Document(dir / "batched", 0, 0, [](pinscribe_writer* w) {
    Batch b = OpenBatch(w);
    for (int k = 0; k < 4; k += 2) {
      ASSERT_EQ(pinscribe_batch_add_placemark(b.get(), Sample(k).get()), 0);
      ASSERT_EQ(pinscribe_batch_add_placemark(b.get(), Sample(k + 1).get()), 0);
      ASSERT_EQ(pinscribe_add_batch(w, b.get(), 0, 2), 0);
      ASSERT_EQ(pinscribe_batch_clear(b.get()), 0);
      ASSERT_EQ(pinscribe_batch_count(b.get()), 0u);
    }
  });
  EXPECT_EQ(batched, single);
}

TEST(WriterBatch, RefusedWhereItDoesNotFitTheWriter) {
  TempDir dir;
  Writer w = Open(dir / "a.kml");
  Writer other = Open(dir / "b.kml");
  ASSERT_TRUE(w && other);
  pinscribe_batch* none = reinterpret_cast<pinscribe_batch*>(1);
  // Before the document, or without a place for the batch.
  EXPECT_EQ(pinscribe_batch_open(w.get(), &none), PINSCRIBE_E_OUT_OF_ORDER);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(pinscribe_batch_open(nullptr, &none), PINSCRIBE_E_NULL_ARGUMENT);
  ASSERT_EQ(pinscribe_document(w.get(), "a", nullptr, 0), 0);
  ASSERT_EQ(pinscribe_document(other.get(), "b", nullptr, 0), 0);
  EXPECT_EQ(pinscribe_batch_open(w.get(), nullptr), PINSCRIBE_E_NULL_ARGUMENT);
  EXPECT_EQ(pinscribe_add_batch(w.get(), nullptr, 0, 0), PINSCRIBE_E_NULL_ARGUMENT);
  EXPECT_EQ(pinscribe_batch_clear(nullptr), PINSCRIBE_E_NULL_ARGUMENT);
  EXPECT_EQ(pinscribe_batch_count(nullptr), 0u);
  EXPECT_EQ(pinscribe_batch_free(nullptr), 0);

  Batch b = OpenBatch(w.get());
  ASSERT_EQ(pinscribe_batch_add_placemark(b.get(), Sample(0).get()), 0);
  ASSERT_EQ(pinscribe_batch_add_placemark(b.get(), Sample(1).get()), 0);
  // Of another writer; past its count.
  EXPECT_EQ(pinscribe_add_batch(other.get(), b.get(), 0, 1), PINSCRIBE_E_INVALID_ARGUMENT);
  EXPECT_EQ(pinscribe_errcode(other.get()), PINSCRIBE_E_INVALID_ARGUMENT);
  EXPECT_EQ(pinscribe_add_batch(w.get(), b.get(), 1, 2), PINSCRIBE_E_INVALID_ARGUMENT);
  EXPECT_EQ(pinscribe_add_batch(w.get(), b.get(), 3, 0), PINSCRIBE_E_INVALID_ARGUMENT);
  EXPECT_EQ(pinscribe_add_batch(w.get(), b.get(), static_cast<size_t>(-1), 2), PINSCRIBE_E_INVALID_ARGUMENT);
  // Laid out for the document's level, so not for a folder, nor inside a line.
  ASSERT_EQ(pinscribe_begin_folder(w.get(), "deeper"), 0);
  EXPECT_EQ(pinscribe_add_batch(w.get(), b.get(), 0, 2), PINSCRIBE_E_OUT_OF_ORDER);
  ASSERT_EQ(pinscribe_end_folder(w.get()), 0);
  pinscribe_placemark head = writer_test::Point("path", 0, 0);
  ASSERT_EQ(pinscribe_begin_line(w.get(), &head, PINSCRIBE_LINE_STRING), 0);
  EXPECT_EQ(pinscribe_add_batch(w.get(), b.get(), 0, 2), PINSCRIBE_E_OUT_OF_ORDER);
  pinscribe_batch* in_line = reinterpret_cast<pinscribe_batch*>(1);
  EXPECT_EQ(pinscribe_batch_open(w.get(), &in_line), PINSCRIBE_E_OUT_OF_ORDER);
  EXPECT_EQ(in_line, nullptr);
  ASSERT_EQ(pinscribe_end_line(w.get()), 0);
  EXPECT_EQ(pinscribe_add_batch(w.get(), b.get(), 0, 2), 0);
  ASSERT_EQ(Close(w), 0);
  const std::string kml = ReadFile(dir / "a.kml");
  EXPECT_NE(kml.find("\n    <Placemark>\n      <name>Point 0 "), std::string::npos) << "not in the document: " << kml;
  EXPECT_NE(kml.find("Point 1 &lt;&amp;&gt;"), std::string::npos) << kml;

  // The writer is gone: the batch is still filled, counted and freed, and no other
  // writer takes it, though one may now stand where it stood.
  ASSERT_EQ(pinscribe_batch_add_placemark(b.get(), Sample(2).get()), 0);
  EXPECT_EQ(pinscribe_batch_count(b.get()), 3u);
  Writer later = Open(dir / "c.kml");
  ASSERT_EQ(pinscribe_document(later.get(), "c", nullptr, 0), 0);
  EXPECT_EQ(pinscribe_add_batch(later.get(), b.get(), 0, 3), PINSCRIBE_E_INVALID_ARGUMENT);
  EXPECT_EQ(pinscribe_add_batch(other.get(), b.get(), 0, 3), PINSCRIBE_E_INVALID_ARGUMENT);
  EXPECT_EQ(Close(other), 0);
  EXPECT_EQ(ReadFile(dir / "b.kml").find("Placemark"), std::string::npos);
}

TEST(WriterBatch, FailedWriterRefusesItsBatch) {
  TempDir dir;
  Writer w = Open("/dev/full");
  ASSERT_TRUE(w);
  ASSERT_EQ(pinscribe_document(w.get(), "full", nullptr, 0), 0);
  Batch b = OpenBatch(w.get());
  for (int k = 0; k < 2000; ++k) ASSERT_EQ(pinscribe_batch_add_placemark(b.get(), Sample(k).get()), 0);
  // More than the writer's buffer: the device's failure comes back from this call.
  EXPECT_EQ(pinscribe_add_batch(w.get(), b.get(), 0, 2000), PINSCRIBE_E_DISK_FULL);
  EXPECT_EQ(pinscribe_add_batch(w.get(), b.get(), 0, 1), PINSCRIBE_E_DISK_FULL);
  pinscribe_batch* after = reinterpret_cast<pinscribe_batch*>(1);
  EXPECT_EQ(pinscribe_batch_open(w.get(), &after), PINSCRIBE_E_DISK_FULL);
  EXPECT_EQ(after, nullptr);
}

}  // namespace
