// A host's struct copied into ours, whatever header the host was built with. Each public
// struct that a host passes with its size has one table here: the sizes of the released
// headers older than this one, as this build's compiler lays them out (64-bit or 32-bit),
// and the size from which on a struct is taken whole.
#ifndef PINSCRIBE_API_HOST_SIZES_H
#define PINSCRIBE_API_HOST_SIZES_H

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "pinscribe/pyramid.h"
#include "pinscribe/writer.h"

namespace pinscribe::api {

struct HostSizes {
  // An older header's struct, as long as one of these: the fields it lacks stay as the
  // caller set them (0). Its sizeof, and VBA's LenB (the sum of its fields) where that
  // differs, are both listed.
  std::initializer_list<size_t> older;
  // From this size up: this version's, or a newer header's, whose extra fields stay the
  // host's. Where the last field a host must set ends, not sizeof: a host that sums its
  // fields (VBA's LenB) leaves out the closing padding.
  size_t whole;
};

// 1.0 ended before decimals. The struct that ended at decimals is offsetof threads long
// on 32-bit, and, with its padding, as long as the one with threads on 64-bit. level came
// after threads, and reads 0 from a struct that ends before it.
inline constexpr size_t kOptionsThreads = offsetof(pinscribe_options, threads);
inline const HostSizes kOptionsSizes = {
    {offsetof(pinscribe_options, decimals), kOptionsThreads}, kOptionsThreads + sizeof(unsigned)};

// has_label_scale came after the first; line_width and line_color after the second,
// whose sizeof (with its padding) is where line_width begins.
inline const HostSizes kStyleSizes = {
    {offsetof(pinscribe_style, has_label_scale),
     offsetof(pinscribe_style, has_label_scale) + sizeof(int),
     offsetof(pinscribe_style, line_width)},
    offsetof(pinscribe_style, line_color) + sizeof(uint32_t)};

// id and data_display_names came after the first, schema after the second, time_begin to
// icon_color after the third. An element of an array is its size long.
inline const HostSizes kPlacemarkSizes = {
    {offsetof(pinscribe_placemark, id), offsetof(pinscribe_placemark, schema),
     offsetof(pinscribe_placemark, time_begin)},
    offsetof(pinscribe_placemark, icon_color) + sizeof(uint32_t)};

// The schema and the screen overlay have had one header.
inline const HostSizes kSchemaSizes = {{}, sizeof(pinscribe_schema)};
inline const HostSizes kScreenOverlaySizes = {{}, sizeof(pinscribe_screen_overlay)};

// The pyramid has had one header.
inline const HostSizes kPyramidOptionsSizes = {{}, sizeof(pinscribe_pyramid_options)};

// size is the host's (0: this version's). Any size that the table does not list cuts a
// field and is refused.
template <class T>
bool TakeSized(const void* in, size_t size, T* out, const HostSizes& sizes) {
  if (size == 0) size = sizeof(T);
  bool known = size >= sizes.whole;
  for (size_t older : sizes.older) known = known || size == older;
  if (!known) return false;
  std::memcpy(out, in, size < sizeof(T) ? size : sizeof(T));
  return true;
}

inline bool TakeStyle(const pinscribe_style* in, pinscribe_style* out) {
  return TakeSized(in, in->size, out, kStyleSizes);
}

inline bool TakePlacemark(const void* in, size_t size, pinscribe_placemark* out) {
  return TakeSized(in, size, out, kPlacemarkSizes);
}

}  // namespace pinscribe::api

#endif
