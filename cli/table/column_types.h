// The types of the data columns, for --typed-data: each column's type found from all of
// its cells in the first pass, as KML's Schema names them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cli {

class ColumnTypes {
 public:
  // One point's data: each datum's column name (the rules' own text, the same pointer
  // for every row) and its cell. Empty cells say nothing of a column's type.
  void add(const std::vector<std::pair<const char*, const char*>>& data);

  struct Field {
    std::string name;
    std::string type;  // int, double, bool or string
    std::string form;  // of a string column of dates or times: "YYYY-MM-DD" or the like; or ""
  };
  // The fields of `names` (the data columns, in order), a column never seen a string.
  std::vector<Field> fields(const std::vector<std::string>& names) const;

 private:
  // What every cell so far could be read as, one bit each.
  enum : unsigned { kInt = 1, kDouble = 2, kBool = 4, kDate = 8, kDateTime = 16, kDateTimeZone = 32 };
  static unsigned kinds(const char* text);
  std::map<std::string, unsigned> seen_;
};

}  // namespace cli
