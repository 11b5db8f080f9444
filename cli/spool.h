// The rows of each folder, written aside in one pass over the input, so that the folders'
// placemarks can be written one folder after another without reading the input once per
// folder. Each folder's rows become a CSV table of their own: the header, then the rows'
// cells, quoted where needed to read back exactly as they were read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "input.h"
#include "table_reader.h"

namespace cli {

class FolderSpools {
 public:
  // Null when `count` files cannot be open at once; the input is then read once per
  // folder. Throws IoError when TMPDIR takes no file.
  static std::unique_ptr<FolderSpools> make(size_t count, const std::vector<std::string>& header);
  ~FolderSpools();
  FolderSpools(const FolderSpools&) = delete;
  FolderSpools& operator=(const FolderSpools&) = delete;

  void add(size_t folder, const Row& row);
  // The folder's table, to be read from its start; the file is the Input's from now on.
  std::unique_ptr<Input> take(size_t folder);

 private:
  FolderSpools() = default;
  void flush(size_t folder);

  std::vector<int> fds_;
  std::vector<std::string> buffers_;
  size_t buffer_size_ = 0;
};

}  // namespace cli
