// The KMZ: doc.kml, then the tiles, each entry deflated on the archive's workers or
// handed over deflated.
#include <string>

#include "io/zip.h"
#include "pyramid/file_output.h"

namespace pinscribe::pyramid {
namespace {

// Turns each entry into a member of one archive. Begin, Write and End gather a small entry in
// memory and hand it over whole; once it reaches kWholeEntry it is streamed instead, Write by
// Write. BeginDeflated, Write and EndDeflated pass on bytes already deflated. Commit ends the
// archive, then the file under it.
class KmzOutput final : public FileOutput {
 public:
  KmzOutput(platform::FileApi* api, unsigned threads)
      : FileOutput(api), zip_(&channel_, threads, kKmzLevel) {}

  int32_t Begin(const std::string& name) override {
    name_ = name;
    entry_.clear();
    streamed_ = deflated_ = false;
    return 0;
  }
  int32_t Write(const char* data, size_t size) override {
    // Tested first: BeginDeflated leaves streamed_ as the previous entry set it.
    if (deflated_) return zip_.WriteDeflated(data, size);
    if (streamed_) return zip_.Write(data, size);
    entry_.append(data, size);
    if (entry_.size() < kWholeEntry) return 0;
    // From here to the next Begin, Write goes straight to the archive, after the bytes gathered so
    // far.
    streamed_ = true;
    if (const int32_t code = zip_.BeginEntry(name_.c_str())) return code;
    const int32_t code = zip_.Write(entry_.data(), entry_.size());
    entry_.clear();
    entry_.shrink_to_fit();
    return code;
  }
  int32_t End() override {
    if (streamed_) return zip_.EndEntry();
    return zip_.AddEntry(std::move(name_), std::move(entry_));
  }
  int32_t BeginDeflated(const std::string& name) override {
    deflated_ = true;
    return zip_.BeginDeflatedEntry(name.c_str());
  }
  int32_t EndDeflated(uint32_t crc, uint64_t size) override {
    deflated_ = false;
    return zip_.EndDeflatedEntry(crc, size);
  }
  int32_t Commit() override {
    // Finish comes before the base's Commit, which flushes the channel the archive writes to.
    if (const int32_t code = zip_.Finish()) return code;
    return FileOutput::Commit();
  }

 private:
  rt::ZipArchive zip_;
  std::string name_;
  std::string entry_;
  bool streamed_ = false;
  bool deflated_ = false;
};

}  // namespace

std::unique_ptr<TileOutput> OpenKmzOutput(platform::FileApi* api, const std::string& path,
                                          unsigned threads, int32_t* code) {
  return Opened(std::make_unique<KmzOutput>(api, threads), path, code);
}

}  // namespace pinscribe::pyramid
