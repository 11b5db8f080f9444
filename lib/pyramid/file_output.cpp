#include "pyramid/file_output.h"

#include "platform/errors.h"

namespace pinscribe::pyramid {

// Deflated bytes mean nothing to a file or a folder.
int32_t TileOutput::BeginDeflated(const std::string&) { return E_INTERNAL; }
int32_t TileOutput::EndDeflated(uint32_t, uint64_t) { return E_INTERNAL; }

std::unique_ptr<TileOutput> OpenFileOutput(platform::FileApi* api, const std::string& path,
                                           int32_t* code) {
  return Opened(std::make_unique<FileOutput>(api), path, code);
}

}  // namespace pinscribe::pyramid
