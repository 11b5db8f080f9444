// The id column's ids: one document may hold each XML id once, so a second row with an
// id, or an id a style of the document has, is refused before anything is written.
#pragma once

#include <string>
#include <unordered_map>

namespace cli {

class PlacemarkIds {
 public:
  // Throws InputError naming both rows when `id` was added before.
  void add(const std::string& id, long line);
  // Throws InputError when a row has `id`, which `whose` (a style's) is.
  void refuse(const std::string& id, const char* whose) const;

 private:
  std::unordered_map<std::string, long> lines_;
};

}  // namespace cli
