#include "columns.h"

#include <initializer_list>

#include "errors.h"
#include "text.h"

namespace cli {
namespace {

struct SlotInfo {
  const char* what;
  const char* option;
  std::initializer_list<const char*> names;  // in order of preference
  bool required;
};

const SlotInfo kSlots[kSlotCount] = {
    {"name", "--name-column", {"name", "title", "label"}, false},
    {"longitude", "--lon-column", {"lon", "lng", "long", "longitude", "x"}, true},
    {"latitude", "--lat-column", {"lat", "latitude", "y"}, true},
    {"style", "--style-column", {"style"}, false},
    {"colour", "--colour-column", {"colour", "color"}, false},
};

int column_named(const std::vector<std::string>& header, std::string_view name) {
  for (size_t i = 0; i < header.size(); ++i)
    if (equals_ignoring_case(trim(header[i]), trim(name))) return static_cast<int>(i);
  return -1;
}

std::string header_list(const std::vector<std::string>& header) {
  std::string list;
  for (const auto& title : header) list += (list.empty() ? "" : ", ") + quoted_excerpt(title);
  return list;
}

}  // namespace

std::vector<int> Columns::slot_of_column(size_t count) const {
  std::vector<int> slots(count, -1);
  for (int slot = 0; slot < kSlotCount; ++slot)
    if (index[slot] >= 0 && static_cast<size_t>(index[slot]) < count) slots[index[slot]] = slot;
  return slots;
}

Columns find_columns(const std::vector<std::string>& header, const ColumnNames& named) {
  Columns columns;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const SlotInfo& info = kSlots[slot];
    int found = -1;
    if (!named[slot].empty()) {
      found = column_named(header, named[slot]);
      if (found < 0)
        throw InputError(0, "the header has no column \"" + named[slot] + "\" (given with " +
                                info.option + "); its columns are " + header_list(header));
    } else {
      for (const char* name : info.names)
        if ((found = column_named(header, name)) >= 0) break;
    }
    if (found < 0 && info.required) {
      std::string names;
      for (const char* name : info.names) names += (names.empty() ? "" : ", ") + std::string(name);
      throw InputError(0, std::string("the header has no ") + info.what + " column (looked for " +
                              names + "; name it with " + info.option + "); its columns are " +
                              header_list(header));
    }
    for (int earlier = 0; earlier < slot; ++earlier)
      if (found >= 0 && columns.index[earlier] == found)
        throw InputError(0, "column \"" + std::string(trim(header[found])) + "\" cannot be both the " +
                                kSlots[earlier].what + " and the " + info.what);
    columns.index[slot] = found;
    if (found >= 0) columns.title[slot] = std::string(trim(header[found]));
  }
  return columns;
}

}  // namespace cli
