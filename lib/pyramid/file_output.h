// One file replaced only once whole, as the writer does: the flat cut's document, or
// the container of a KMZ.
#ifndef PINSCRIBE_PYRAMID_FILE_OUTPUT_H
#define PINSCRIBE_PYRAMID_FILE_OUTPUT_H

#include <memory>
#include <string>

#include "io/channel.h"
#include "io/output_file.h"
#include "pyramid/tile_output.h"

namespace pinscribe::pyramid {

// Sends bytes through one buffered channel into a single output file; entries have no borders
// here, so Begin and End do nothing and Write only appends. Open comes first, since it gives the
// channel its handle, and Commit last.
class FileOutput : public TileOutput {
 public:
  static constexpr size_t kBuffer = 1 << 16;

  explicit FileOutput(platform::FileApi* api)
      : output_(api), buffer_(new char[kBuffer]), channel_(api, buffer_.get(), kBuffer) {}

  int32_t Open(const std::string& path) {
    if (const int32_t code = output_.Open(path.c_str(), false)) return code;
    channel_.Attach(output_.handle());
    return 0;
  }
  int32_t Begin(const std::string&) override { return 0; }
  int32_t Write(const char* data, size_t size) override { return channel_.Write(data, size); }
  int32_t End() override { return 0; }
  int32_t Commit() override {
    // Bytes still in the buffer go out first; if that fails, the output is not committed.
    const int32_t code = channel_.Flush();
    if (code != 0) return code;
    return output_.Commit();
  }

 protected:
  rt::OutputFile output_;
  // Declared before channel_, whose constructor is given this buffer's address.
  std::unique_ptr<char[]> buffer_;
  rt::Channel channel_;
};

// On failure the result is null, *code holds what Open returned, and the output is destroyed.
template <class Output>
std::unique_ptr<TileOutput> Opened(std::unique_ptr<Output> out, const std::string& path,
                                   int32_t* code) {
  *code = out->Open(path);
  if (*code != 0) return nullptr;
  return out;
}

}  // namespace pinscribe::pyramid

#endif
