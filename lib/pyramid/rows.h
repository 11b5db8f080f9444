// A row as the sorted runs carry it: the placemark's numbers, its folder, then its texts
// NUL-terminated, so that a row read back points into its own bytes.
#ifndef PINSCRIBE_PYRAMID_ROWS_H
#define PINSCRIBE_PYRAMID_ROWS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pinscribe/writer.h"

namespace pinscribe::pyramid {

// Appends the row's bytes to out. A null text and an empty one are the same: left out.
void SaveRow(const pinscribe_placemark& p, uint32_t folder, std::string* out);

// The position and folder of a row's bytes, without reading the rest; false for too few
// bytes.
bool LoadPlace(const char* bytes, size_t size, double* longitude, double* latitude,
               uint32_t* folder);

// A row read back from its bytes, which must outlive it.
struct RowView {
  pinscribe_placemark placemark{};
  uint32_t folder = 0;
  std::vector<pinscribe_data> data;
  std::vector<const char*> display_names;

  // False for bytes that SaveRow did not make.
  bool Load(const char* bytes, size_t size);
};

}  // namespace pinscribe::pyramid

#endif
