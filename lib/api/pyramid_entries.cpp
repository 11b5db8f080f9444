// The pinscribe_pyramid_* functions over the pyramid's engine: arguments checked, each
// row checked as the writer would write it before it is saved, no exception past the edge.
#include "pinscribe/pyramid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "api/edge.h"
#include "api/host_sizes.h"
#include "io/entry_name.h"
#include "io/thread_pool.h"
#include "kml/kml_blocks.h"
#include "kml/xml_text.h"
#include "platform/errors.h"
#include "platform/file_api.h"
#include "platform/thread.h"
#include "pyramid/engine.h"
#include "pyramid/rows.h"
#include "pyramid/split.h"
#include "pyramid/tile_output.h"

using namespace pinscribe;
using api::Fail;
using api::Guard;
using api::Usable;
using pyramid::ExternalSort;

namespace {

// Gathers styles, files and placemarks on one handle and writes the result when the handle is
// closed. Open settles the options and the target, and styles must be added before the first row.
// Rows then come in one of two ways: through add, or, once route or subtree has been called,
// through add_routed. Route and subtree exclude each other and must also precede the rows. A
// positive code from saving a row is kept in failed and turns away later work on the handle, while
// other failures only leave a message. Close and discard both free the handle.
constexpr uint32_t kKnownFlags = PINSCRIBE_KMZ | PINSCRIBE_RAW_MARKUP | PINSCRIBE_PYRAMID_FOLDER;

}  // namespace

// The handle that C callers hold. It inherits the engine's state, so p can be passed straight to
// the pyramid functions. top and the inherited subtree tell how it is used: top set after route,
// subtree nonzero after subtree, neither for plain rows.
struct pinscribe_pyramid : pyramid::Pyramid {
  std::unique_ptr<pyramid::SplitTop> top;  // routed: the top of a pyramid made in pieces
  // 0 while the handle is usable. Only Ended sets it, and nothing here resets it, so the first
  // lasting failure is what later calls return.
  int32_t failed = 0;
  std::string message;
};

// The edge's record of a failure, for errmsg.
static void Record(pinscribe_pyramid* p, int32_t code) {
  // Each failure replaces the message before it, giving the error's text, a colon and the output
  // path.
  p->message.assign(ErrorText(code));
  p->message.append(": ");
  p->message.append(p->path);
}

// Found by argument-dependent lookup from Usable in edge.h, as Record is from Fail, so both must
// stay in the same namespace as pinscribe_pyramid.
static int32_t Failed(const pinscribe_pyramid* p) { return p->failed; }

namespace {

// A failure of the I/O ends the pyramid; a misuse does not.
int32_t Ended(pinscribe_pyramid* p, int32_t code) {
  // The sign of the code decides: a positive one is stored and ends the handle, a negative one is
  // only recorded, and the host may go on with the next call.
  if (code > 0) p->failed = code;
  return Fail(p, code);
}

// The row's position and markup, checked now as the writer would check them, so that a
// bad row is refused while the host still knows which it was.
int32_t CheckRow(pinscribe_pyramid* p, const pinscribe_placemark& m) {
  // Written as a negated range test so that NaN, which fails every comparison, is refused too. The
  // limits themselves, such as longitude 180, are accepted.
  if (!(m.longitude >= -180 && m.longitude <= 180 && m.latitude >= -90 && m.latitude <= 90)) {
    return E_INVALID_NUMBER;
  }
  // The block lives on the handle and is emptied for each row. Its text is only a trial; what
  // counts is the code AppendPlacemark returns.
  rt::Block& check = p->check;
  check.Clear();
  return rt::AppendPlacemark(check, 0, m, p->parts.description_context, p->parts.coordinate);
}

}  // namespace

extern "C" {

int pinscribe_pyramid_open(pinscribe_pyramid** pyramid, const char* path,
                           const pinscribe_pyramid_options* options) noexcept {
  return Guard([&]() -> int {
    if (pyramid == nullptr || path == nullptr) return E_NULL_ARGUMENT;
    *pyramid = nullptr;
    // Zeroed first, so a null options, or a field the host leaves at 0, selects the defaults
    // below.
    pinscribe_pyramid_options o{};
    if (options != nullptr &&
        !api::TakeSized(options, options->size, &o, api::kPyramidOptionsSizes)) {
      return E_INVALID_ARGUMENT;
    }
    // An unknown flag is refused rather than ignored, so a host built for more flags learns that
    // this library lacks them.
    if ((o.flags & ~kKnownFlags) != 0) return E_INVALID_ARGUMENT;
    if ((o.flags & PINSCRIBE_KMZ) != 0 && (o.flags & PINSCRIBE_PYRAMID_FOLDER) != 0) {
      return E_INVALID_ARGUMENT;
    }
    if (o.max_depth > pyramid::kDeepest) return E_INVALID_ARGUMENT;
    if (!std::isfinite(o.min_lod_pixels) || o.min_lod_pixels < 0) return E_INVALID_NUMBER;
    // Standard output can take one document, the flat cut, not a pyramid.
    if (path[0] == '\0' && o.max_points == 0) return E_PYRAMID_NO_PATH;
    // The path is checked before the handle is made, so the suffix tests and the message work on
    // valid UTF-8.
    if (rt::CheckUtf8(path, std::strlen(path), false) != 0) return E_PATH_NOT_UTF8;
    auto p = std::make_unique<pinscribe_pyramid>();
    p->path = path;
    p->max_points = o.max_points;
    // The suffix matters only without a point limit: "big.kml" or "big.KML" with max_points 0 is
    // refused, since a pyramid does not fit in one KML file.
    const bool kml = api::EndsWith(p->path, ".kml");
    if (kml && o.max_points == 0) return E_PYRAMID_NOT_KML;
    // The flags win over the name: "a.kmz" becomes an archive by its suffix, but a folder if
    // PINSCRIBE_PYRAMID_FOLDER is set.
    p->kmz = (o.flags & PINSCRIBE_KMZ) != 0 ||
             ((o.flags & PINSCRIBE_PYRAMID_FOLDER) == 0 && api::EndsWith(p->path, ".kmz"));
    // "big/" names the folder big: its parent holds the runs, as for "big".
    if (!p->kmz && o.max_points == 0) p->path = pyramid::WithoutClosingSlash(p->path);
    if (o.temporary_folder != nullptr) p->temporary_folder = o.temporary_folder;
    // Must follow the removal of the closing slash, because the default temporary folder is
    // derived from the final path.
    if (p->temporary_folder.empty()) p->temporary_folder = pyramid::FolderOf(p->path);
    if (o.tile_points != 0) p->tile_points = o.tile_points;
    // 0 keeps the engine's default. The count may be at most UINT32_MAX.
    if (p->tile_points > UINT32_MAX) return E_INVALID_ARGUMENT;
    if (o.max_depth != 0) p->max_depth = o.max_depth;
    if (o.min_lod_pixels != 0) p->parts.min_lod_pixels = o.min_lod_pixels;
    p->parts.tile_points = p->tile_points;
    p->parts.max_depth = p->max_depth;
    const unsigned cores = platform::UsableCores();
    // A thread count given by the host applies to both kinds of work. With 0, each takes the
    // usable cores up to its own limit, kMaxThreads or kMaxDeflateThreads.
    p->threads = o.threads != 0 ? rt::ResolveThreads(o.threads)
                                : std::min(cores, pyramid::kMaxThreads);
    p->deflate_threads = o.threads != 0 ? p->threads : std::min(cores, pyramid::kMaxDeflateThreads);
    if ((o.flags & PINSCRIBE_RAW_MARKUP) != 0) p->parts.description_context = rt::XmlContext::kCdata;
    rt::Block head;
    // The name and description are turned into markup now, so text that cannot be written fails
    // the open instead of the close.
    if (const int32_t code = rt::Element(head, 2, "name", o.name)) return code;
    if (const int32_t code =
            rt::Element(head, 2, "description", o.description, p->parts.description_context)) {
      return code;
    }
    p->parts.head.assign(head.data(), head.size());
    const bool folder = !p->kmz && o.max_points == 0;
    // The target is checked before the rows are opened and the handle is handed out. Until
    // release, the unique_ptr frees it on every failure, and the caller's pointer stays null.
    if (const int32_t code = pyramid::CheckTarget(p.get(), folder)) return Fail(p.get(), code);
    pyramid::OpenRows(p.get());
    *pyramid = p.release();
    return 0;
  });
}

int pinscribe_pyramid_add_style(pinscribe_pyramid* p, const pinscribe_style* style) noexcept {
  return Guard(p, [&]() -> int {
    // Guard and Fail both accept a null handle, so a null p gets as far as Usable, which returns
    // E_NULL_ARGUMENT before p is read.
    if (const int32_t code = Usable(p)) return code;
    if (style == nullptr) return Fail(p, E_NULL_ARGUMENT);
    pinscribe_style s{};
    if (!api::TakeStyle(style, &s)) return Fail(p, E_INVALID_ARGUMENT);
    if (p->rows_begun) return Fail(p, E_OUT_OF_ORDER);
    // Built in a block of its own and appended only when complete, so a refused style leaves no
    // partial markup in parts.styles.
    rt::Block b;
    if (const int32_t code = rt::AppendStyle(b, s)) return Fail(p, code);
    p->parts.styles.append(b.data(), b.size());
    return 0;
  });
}

int pinscribe_pyramid_add_style_map(pinscribe_pyramid* p, const char* id, const char* normal,
                                    const char* highlight) noexcept {
  return Guard(p, [&]() -> int {
    if (const int32_t code = Usable(p)) return code;
    if (p->rows_begun) return Fail(p, E_OUT_OF_ORDER);
    rt::Block b;
    if (const int32_t code = rt::AppendStyleMap(b, id, normal, highlight)) return Fail(p, code);
    p->parts.styles.append(b.data(), b.size());
    return 0;
  });
}

int pinscribe_pyramid_folder(pinscribe_pyramid* p, const char* name) noexcept {
  return Guard(p, [&]() -> int {
    if (const int32_t code = Usable(p)) return code;
    // Without a given name, later rows go back to no folder, which is number 0.
    if (!rt::Given(name)) {
      p->folder = 0;
      return 0;
    }
    rt::Block check;
    if (const int32_t code = rt::Element(check, 0, "name", name)) return Fail(p, code);
    auto& folders = p->parts.folders;
    // Folder numbers are the index plus 1, and a repeated name reuses its number. After "A" and
    // "B", choosing "A" again sets folder to 1 and adds nothing.
    for (size_t i = 0; i < folders.size(); ++i) {
      if (folders[i] == name) {
        p->folder = static_cast<uint32_t>(i + 1);
        return 0;
      }
    }
    folders.emplace_back(name);
    p->folder = static_cast<uint32_t>(folders.size());
    return 0;
  });
}

int pinscribe_pyramid_add(pinscribe_pyramid* p, const pinscribe_placemark* placemark,
                          double rank) noexcept {
  return Guard(p, [&]() -> int {
    if (const int32_t code = Usable(p)) return code;
    if (placemark == nullptr) return Fail(p, E_NULL_ARGUMENT);
    pinscribe_placemark m{};
    if (!api::TakePlacemark(placemark, placemark->size, &m)) return Fail(p, E_INVALID_ARGUMENT);
    // After route or subtree, rows need an order and their tiles, which only add_routed takes.
    if (p->top != nullptr || p->subtree != 0) return Fail(p, E_OUT_OF_ORDER);
    if (const int32_t code = CheckRow(p, m)) return Fail(p, code);
    if (const int32_t code = pyramid::AddRow(p, m, rank)) return Ended(p, code);
    // Set only once a row is saved: a refused first row still leaves styles, route and subtree
    // open.
    p->rows_begun = true;
    return 0;
  });
}

int pinscribe_pyramid_route(pinscribe_pyramid* p, unsigned split_level, size_t rows,
                            const double* ranks, const double* longitudes,
                            const double* latitudes, uint64_t* first, uint64_t* second) noexcept {
  return Guard(p, [&]() -> int {
    if (const int32_t code = Usable(p)) return code;
    if (rows > 0 && (ranks == nullptr || longitudes == nullptr || latitudes == nullptr ||
                     first == nullptr || second == nullptr)) {
      return Fail(p, E_NULL_ARGUMENT);
    }
    // The split must be chosen once and before any row. Rows already saved would not have been
    // routed.
    if (p->rows_begun || p->top != nullptr || p->subtree != 0) return Fail(p, E_OUT_OF_ORDER);
    if (split_level < 1 || split_level > pyramid::kDeepestSplit || p->max_points != 0) {
      return Fail(p, E_INVALID_ARGUMENT);
    }
    auto top = std::make_unique<pyramid::SplitTop>();
    if (const int32_t code = pyramid::Route(*p, split_level, rows, ranks, longitudes, latitudes,
                                            first, second, top.get())) {
      return Fail(p, code);
    }
    // The handle takes the top only after Route succeeds, so after a failed call top is still null
    // and route can be called again.
    p->top = std::move(top);
    return 0;
  });
}

int pinscribe_pyramid_subtree(pinscribe_pyramid* p, uint64_t root) noexcept {
  return Guard(p, [&]() -> int {
    if (const int32_t code = Usable(p)) return code;
    if (p->rows_begun || p->top != nullptr || p->subtree != 0) return Fail(p, E_OUT_OF_ORDER);
    // A root of 0 is given depth 0 without calling DepthOf, and the test below refuses it. 0 must
    // stay invalid, because subtree == 0 marks a handle that has no subtree.
    const unsigned depth = root == 0 ? 0 : pyramid::DepthOf(root);
    if (depth < 1 || depth > pyramid::kDeepestSplit || depth > p->max_depth || p->kmz ||
        p->max_points != 0) {
      return Fail(p, E_INVALID_ARGUMENT);
    }
    p->subtree = root;
    return 0;
  });
}

int pinscribe_pyramid_add_routed(pinscribe_pyramid* p, const pinscribe_placemark* placemark,
                                 double rank, uint64_t order, uint64_t first,
                                 uint64_t second) noexcept {
  return Guard(p, [&]() -> int {
    if (const int32_t code = Usable(p)) return code;
    if (placemark == nullptr) return Fail(p, E_NULL_ARGUMENT);
    pinscribe_placemark m{};
    if (!api::TakePlacemark(placemark, placemark->size, &m)) return Fail(p, E_INVALID_ARGUMENT);
    // The opposite of the test in add: either route or subtree must have come first. For a
    // subtree, top is null and AddRouted receives that null.
    if (p->top == nullptr && p->subtree == 0) return Fail(p, E_OUT_OF_ORDER);
    if (const int32_t code = CheckRow(p, m)) return Fail(p, code);
    if (const int32_t code = pyramid::AddRouted(p, p->top.get(), m, rank, order, first, second)) {
      return code < 0 ? Fail(p, code) : Ended(p, code);
    }
    p->rows_begun = true;
    return 0;
  });
}

int pinscribe_pyramid_add_tiles(pinscribe_pyramid* p, const char* folder) noexcept {
  return Guard(p, [&]() -> int {
    if (const int32_t code = Usable(p)) return code;
    if (folder == nullptr) return Fail(p, E_NULL_ARGUMENT);
    if (p->top == nullptr) return Fail(p, E_OUT_OF_ORDER);
    std::error_code ec;
    // The error_code form keeps a missing or unreadable folder from throwing; it simply counts as
    // no directory and gives E_INVALID_FILENAME.
    if (!std::filesystem::is_directory(pyramid::Utf8Path(folder), ec)) {
      return Fail(p, E_INVALID_FILENAME);
    }
    p->top->staged.emplace_back(pyramid::WithoutClosingSlash(folder));
    return 0;
  });
}

}  // extern "C"

namespace {

// Shared by add_file and add_entry: a non-null path means a file on disk, otherwise data and size
// hold the content. Null data is accepted with size 0 and makes an empty entry.
int32_t AddFile(pinscribe_pyramid* p, const char* name, const char* path, const void* data,
                size_t size) {
  if (const int32_t code = Usable(p)) return code;
  if (name == nullptr || (path == nullptr && data == nullptr && size > 0)) {
    return Fail(p, E_NULL_ARGUMENT);
  }
  // One KML file, a flat cut's, has nowhere to put them.
  if (!p->kmz && p->max_points != 0) return Fail(p, E_NOT_KMZ);
  const std::string n(name);
  if (!rt::IsRelativeEntryName(n)) return Fail(p, E_INVALID_ARGUMENT);
  for (const auto& f : p->parts.files) {
    // Names are compared in folded form, so two spellings that fold to the same name count as
    // duplicates even if their bytes differ.
    if (rt::FoldedEntryName(f.name) == rt::FoldedEntryName(n)) return Fail(p, E_DUPLICATE_ENTRY);
  }
  pyramid::DocumentParts::File f{n, path != nullptr ? path : "", {}, path != nullptr};
  if (path != nullptr) {
    // The file is read once now to report an unreadable one early. Only its path is kept, so it
    // must still be there when the output is written.
    if (platform::ReadWholeFile(path, nullptr) != 0) return Fail(p, E_FILE_UNREADABLE);
  } else if (size > 0) {
    // The host's bytes are copied, so it may free or reuse its buffer as soon as the call returns.
    f.bytes.assign(static_cast<const char*>(data), size);
  }
  p->parts.files.push_back(std::move(f));
  return 0;
}

}  // namespace

extern "C" {

int pinscribe_pyramid_add_file(pinscribe_pyramid* p, const char* name, const char* path) noexcept {
  return Guard(p, [&]() -> int {
    // Checked here because AddFile would take a null path with size 0 for an empty entry.
    if (path == nullptr) return Fail(p, E_NULL_ARGUMENT);
    return AddFile(p, name, path, nullptr, 0);
  });
}

int pinscribe_pyramid_add_entry(pinscribe_pyramid* p, const char* name, const void* data,
                                size_t size) noexcept {
  return Guard(p, [&]() -> int { return AddFile(p, name, nullptr, data, size); });
}

// Writes the output and frees the handle whatever the result. The pointer, and any text errmsg
// returned for it, is invalid afterwards, so the code returned is all that tells of a failed
// close. A null p counts as success.
int pinscribe_pyramid_close(pinscribe_pyramid* p, int (*progress)(void*, uint64_t, uint64_t),
                            void* context) noexcept {
  if (p == nullptr) return 0;
  const int code = Guard(p, [&]() -> int {
    // After a lasting failure nothing is written, and the stored code is returned again.
    if (p->failed != 0) return p->failed;
    // Tested before max_points: route refuses a handle with a point limit, so a top never belongs
    // to a flat cut. A subtree goes on to WritePyramid.
    if (p->top != nullptr) return Fail(p, pyramid::WriteTop(p, p->top.get(), progress, context));
    return Fail(p, p->max_points != 0 ? pyramid::WriteFlat(p, progress, context)
                                      : pyramid::WritePyramid(p, progress, context));
  });
  delete p;
  return code;
}

// Gives up the pyramid without writing its output. Deleting null does nothing, so a null p is
// accepted.
int pinscribe_pyramid_discard(pinscribe_pyramid* p) noexcept {
  delete p;
  return 0;
}

// The text belongs to the handle: it may change with the next failure and is gone after close or
// discard. It is empty while no failure has been recorded.
const char* pinscribe_pyramid_errmsg(const pinscribe_pyramid* p) noexcept {
  return p == nullptr ? "" : p->message.c_str();
}

}  // extern "C"
