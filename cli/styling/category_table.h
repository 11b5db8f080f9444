// A category column's distinct texts, as Categories keeps them, found by a small hash of
// the text and, mostly, one comparison: every row of a run with folders or colours looks
// its cell up here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <unordered_map>

namespace cli {

// The distinct texts of a category column, in order of first appearance.
class Categories {
 public:
  // Throws UsageError past the limit: a category column has few values.
  int add(const std::string& value, const char* option);
  int index(const std::string& value) const;  // -1 for one never added
  const std::vector<std::string>& values() const { return values_; }

 private:
  std::unordered_map<std::string, int> index_;
  std::vector<std::string> values_;
};

constexpr size_t kMaxCategories = 1000;

class CategoryTable {
 public:
  // As Categories::add: throws UsageError past kMaxCategories.
  int add(const std::string& value, const char* option);
  int index(std::string_view value) const;  // -1 for one never added
  const std::vector<std::string>& values() const { return categories_.values(); }

 private:
  static uint64_t hash(std::string_view text);

  Categories categories_;       // the texts in order, and the limit
  std::vector<uint32_t> slots_;  // a text's index + 1, or 0; never more than half full
};

}  // namespace cli
