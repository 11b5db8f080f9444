// Where the tiles go: the entries of one KMZ, or loose files in a folder. Either is made
// under a temporary name and put in place whole by Commit; dropped without a Commit,
// nothing of it is left.
#ifndef PINSCRIBE_PYRAMID_TILE_OUTPUT_H
#define PINSCRIBE_PYRAMID_TILE_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/file_api.h"

namespace pinscribe::pyramid {

class TileOutput {
 public:
  virtual ~TileOutput() = default;
  // One entry at a time; name is relative to the root, with '/' between folders.
  virtual int32_t Begin(const std::string& name) = 0;
  virtual int32_t Write(const char* data, size_t size) = 0;
  virtual int32_t End() = 0;
  // A KMZ entry deflated already at kKmzLevel, as the archive would deflate it
  // (rt::ZipArchive::BeginDeflatedEntry): its deflated bytes go to Write between these,
  // and it makes the same bytes as Begin, Write and End of its content. Only a KMZ takes
  // one.
  virtual int32_t BeginDeflated(const std::string& name);
  virtual int32_t EndDeflated(uint32_t crc, uint64_t size);
  virtual int32_t Commit() = 0;
};

// A path of the library's, UTF-8 on every platform, as the file system library takes it.
inline std::filesystem::path Utf8Path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// 0 for nothing there, an empty folder, or an earlier pyramid: a folder of doc.kml and
// tiles/ holding only .kml files and folders of tiles as a pyramid names them
// (tile_names.h), with nothing else that replacing it would remove;
// E_FOLDER_NOT_PYRAMID for anything else; E_SHARING_VIOLATION when the folder went while
// it was read, as another run replaced it.
int32_t ReplaceableFolder(const std::string& path);

// The folder path, to hold doc.kml and tiles/. An earlier folder there is replaced at
// Commit if it is empty or holds a doc.kml; else *code is E_FOLDER_NOT_PYRAMID.
std::unique_ptr<TileOutput> OpenFolderOutput(platform::FileApi* api, const std::string& path,
                                             int32_t* code);

// One file at path, replaced at Commit: the entries' bytes one after the other.
std::unique_ptr<TileOutput> OpenFileOutput(platform::FileApi* api, const std::string& path,
                                           int32_t* code);

// A KMZ entry smaller than this is deflated whole, one stream of its own; a bigger one
// (a tile of one spot) is deflated as it comes, so that memory stays bounded.
inline constexpr size_t kWholeEntry = size_t{4} << 20;
// The KMZ's deflate level, as zlib counts.
inline constexpr int kKmzLevel = -1;

// The KMZ at path, replaced at Commit; entries deflated on threads workers.
std::unique_ptr<TileOutput> OpenKmzOutput(platform::FileApi* api, const std::string& path,
                                          unsigned threads, int32_t* code);

}  // namespace pinscribe::pyramid

#endif
