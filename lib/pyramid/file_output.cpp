#include "pyramid/file_output.h"

namespace pinscribe::pyramid {

std::unique_ptr<TileOutput> OpenFileOutput(platform::FileApi* api, const std::string& path,
                                           int32_t* code) {
  return Opened(std::make_unique<FileOutput>(api), path, code);
}

}  // namespace pinscribe::pyramid
