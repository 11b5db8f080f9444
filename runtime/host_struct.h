// A host's struct copied into ours, whatever header the host was built with.
#ifndef PINSCRIBE_RUNTIME_HOST_STRUCT_H
#define PINSCRIBE_RUNTIME_HOST_STRUCT_H

#include <cstddef>
#include <cstring>

#include "pinscribe/writer.h"

namespace pinscribe::rt {

// size is the host's (0: this version's). A larger struct, from a newer header, keeps its
// extra fields to itself. One of an earlier header is oldest bytes long: the fields it
// lacks stay as out had them. A size from newest, where this version's last field ends,
// is this version's, since a host that sums its fields (VBA's LenB) leaves out the closing
// padding. Any other size cuts a field and is refused.
template <class T>
bool TakeSized(const void* in, size_t size, T* out, size_t oldest, size_t newest) {
  if (size == 0) size = sizeof(T);
  if (size != oldest && size < newest) return false;
  std::memcpy(out, in, size < sizeof(T) ? size : sizeof(T));
  return true;
}

// Versions: has_label_scale came after the first.
inline bool TakeStyle(const pinscribe_style* in, pinscribe_style* out) {
  return TakeSized(in, in->size, out, offsetof(pinscribe_style, has_label_scale),
                   offsetof(pinscribe_style, has_label_scale) + sizeof in->has_label_scale);
}

// Versions: id and data_display_names came after the first. An element of an array is
// stride bytes long.
inline bool TakePlacemark(const void* in, size_t size, pinscribe_placemark* out) {
  return TakeSized(in, size, out, offsetof(pinscribe_placemark, id),
                   offsetof(pinscribe_placemark, data_display_names) + sizeof out->data_display_names);
}

}  // namespace pinscribe::rt

#endif
