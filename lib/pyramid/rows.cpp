/*
 * Packs a placemark into one flat run of bytes and reads it back without copying its texts.
 * SaveRow lays down a block of fixed size, then the texts in a set order that RowView::Load must
 * follow step for step, as nothing in the bytes says which text is which. LoadPlace takes just the
 * position and folder from the block. The block is raw memory, so writer and reader must share its
 * layout.
 */
#include "pyramid/rows.h"

#include <cstddef>
#include <cstring>

namespace pinscribe::pyramid {
namespace {

struct Fixed {
  double longitude;
  double latitude;
  double altitude;
  double heading;
  double icon_scale;
  int32_t has_altitude;
  int32_t altitude_mode;
  uint32_t folder;
  uint32_t data_count;
  uint32_t display_names;  // 1: each datum carries a third text, its display name
  int32_t extrude;
  uint32_t icon_color;
};

// A null pointer still adds its NUL, so the texts after it keep their places; it reads back as an
// empty string, not as null.
void Text(const char* text, std::string* out) {
  if (text != nullptr) out->append(text);
  out->push_back('\0');
}

}  // namespace

void SaveRow(const pinscribe_placemark& p, uint32_t folder, std::string* out) {
  const Fixed f{p.longitude,
                p.latitude,
                p.has_altitude ? p.altitude : 0.0,
                p.heading,
                p.icon_scale,
                p.has_altitude ? 1 : 0,
                p.altitude_mode,
                folder,
                static_cast<uint32_t>(p.data_count),
                p.data_display_names != nullptr ? 1u : 0u,
                p.extrude != 0 ? 1 : 0,
                p.icon_color};
  out->append(reinterpret_cast<const char*>(&f), sizeof f);
  Text(p.name, out);
  Text(p.style, out);
  Text(p.description, out);
  Text(p.snippet, out);
  Text(p.when, out);
  Text(p.id, out);
  Text(p.time_begin, out);
  Text(p.time_end, out);
  Text(p.icon_href, out);
  for (size_t i = 0; i < p.data_count; ++i) {
    Text(p.data[i].name, out);
    Text(p.data[i].value, out);
    if (f.display_names != 0) Text(p.data_display_names[i], out);
  }
}

bool LoadPlace(const char* bytes, size_t size, double* longitude, double* latitude,
               uint32_t* folder) {
  if (size < sizeof(Fixed)) return false;
  // Copied out by offset, as the bytes need not be aligned for a double.
  std::memcpy(longitude, bytes + offsetof(Fixed, longitude), sizeof *longitude);
  std::memcpy(latitude, bytes + offsetof(Fixed, latitude), sizeof *latitude);
  std::memcpy(folder, bytes + offsetof(Fixed, folder), sizeof *folder);
  return true;
}

bool RowView::Load(const char* bytes, size_t size) {
  Fixed f;
  if (size < sizeof f) return false;
  std::memcpy(&f, bytes, sizeof f);
  const char* p = bytes + sizeof f;
  const char* const end = bytes + size;
  // Hands out the text at p and steps past its NUL; null once no NUL is left before end, so a row
  // cut short fails.
  auto next = [&]() -> const char* {
    const void* nul = std::memchr(p, '\0', static_cast<size_t>(end - p));
    if (nul == nullptr) return nullptr;
    const char* text = p;
    p = static_cast<const char*>(nul) + 1;
    return text;
  };
  placemark = pinscribe_placemark{};
  placemark.size = sizeof placemark;
  placemark.longitude = f.longitude;
  placemark.latitude = f.latitude;
  placemark.has_altitude = f.has_altitude;
  placemark.altitude = f.altitude;
  placemark.altitude_mode = f.altitude_mode;
  placemark.heading = f.heading;
  placemark.icon_scale = f.icon_scale;
  placemark.extrude = f.extrude;
  placemark.icon_color = f.icon_color;
  folder = f.folder;
  const char** texts[] = {&placemark.name, &placemark.style, &placemark.description,
                          &placemark.snippet, &placemark.when, &placemark.id,
                          &placemark.time_begin, &placemark.time_end, &placemark.icon_href};
  for (const char** t : texts) {
    if ((*t = next()) == nullptr) return false;
  }
  // Both vectors get their full size before placemark takes their addresses below. A copy of the
  // view would still point into the first one's vectors.
  data.resize(f.data_count);
  display_names.assign(f.display_names != 0 ? f.data_count : 0, nullptr);
  for (size_t i = 0; i < data.size(); ++i) {
    if ((data[i].name = next()) == nullptr || (data[i].value = next()) == nullptr) return false;
    if (f.display_names != 0 && (display_names[i] = next()) == nullptr) return false;
  }
  placemark.data = data.data();
  placemark.data_count = data.size();
  placemark.data_display_names = f.display_names != 0 ? display_names.data() : nullptr;
  // Leftover bytes fail too: with no data and nine empty texts, exactly 9 bytes follow the block,
  // and a tenth makes this false.
  return p == end;
}

}  // namespace pinscribe::pyramid
