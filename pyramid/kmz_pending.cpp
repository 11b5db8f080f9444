// Until the archive of many entries lands: a KMZ pyramid is refused.
#include "platform/errors.h"
#include "pyramid/tile_output.h"

namespace pinscribe::pyramid {

std::unique_ptr<TileOutput> OpenKmzOutput(platform::FileApi*, const std::string&, unsigned,
                                          int32_t* code) {
  *code = E_INTERNAL;
  return nullptr;
}

}  // namespace pinscribe::pyramid
