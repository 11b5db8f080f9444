// The build without a faster deflater: zlib's default level and its CRC.
#include <zlib.h>

#include "runtime/deflate.h"

namespace pinscribe::rt {

std::unique_ptr<Deflater> NewDeflater(int level) { return NewZlibDeflater(level); }

uint32_t Crc32(uint32_t crc, const char* data, size_t size) {
  return static_cast<uint32_t>(
      crc32_z(crc, reinterpret_cast<const Bytef*>(data), static_cast<z_size_t>(size)));
}

}  // namespace pinscribe::rt
