// Which header column holds which part of a point.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace cli {

// The cells of a row the command reads; every other column is passed over.
enum Slot { kName, kLongitude, kLatitude, kStyle, kColour, kSlotCount };

// A column name given on the command line, per slot; empty means "find it by its usual
// names".
using ColumnNames = std::array<std::string, kSlotCount>;

struct Columns {
  std::array<int, kSlotCount> index{};        // column number from 0, or -1 when absent
  std::array<std::string, kSlotCount> title;  // the header's own text, for messages

  bool has(Slot slot) const { return index[slot] >= 0; }
  // For each column of a header with `count` columns: its slot, or -1.
  std::vector<int> slot_of_column(size_t count) const;
};

// Finds the columns in a header row; throws InputError when longitude or latitude, or a
// column named on the command line, is not there.
Columns find_columns(const std::vector<std::string>& header, const ColumnNames& named);

}  // namespace cli
