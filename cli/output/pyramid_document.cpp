// --pyramid and --max-points: the rows go to the library's pyramid, which sorts them into
// tiles at close; the document's calls map onto it one for one.
#include <pinscribe/pyramid.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <utility>
#include <optional>

#include "errors.h"
#include "interrupt.h"
#include "output/document.h"
#include "output/marks.h"
#include "status.h"
#include "styling/styles.h"
#include "system.h"
#include "table/header_names.h"
#include "table/table_reader.h"
#include "text.h"

namespace cli {
namespace {

// For a flat cut to standard output, whose folder is nowhere.
std::string temporary_folder(const std::string& path) {
  // An empty result also marks that the output has a path of its own: check() and begin() blame
  // the temporary folder only when temporary_ is set.
  if (!path.empty()) return "";
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// A pyramid carries files in its KMZ or folder; a flat cut only in a KMZ.
bool packs(const DocumentSetup& setup) { return setup.max_points == 0 || writes_kmz(setup); }

// Folds ASCII letters only, so other bytes must match exactly. The sizes are compared first
// because std::equal reads as many characters of b as a has.
bool same_name(const std::string& a, const std::string& b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The calls come in order: begin opens the pyramid, styles and placemarks are added to it, close
// has the library do the sorting and writing. A library code other than 0 becomes an IoError
// through check().
class PyramidDocument final : public Document {
 public:
  // The packing function reads pyramid_ when it is called, not here, so marks_ may pack nothing
  // before begin has opened the pyramid. Without packing, marks_ gets an empty PackFile and leaves
  // local names as they were given.
  explicit PyramidDocument(const DocumentSetup& setup)
      : setup_(setup),
        name_(output_name(setup.path)),
        marks_(setup.shapes, setup.files_folder, packs(setup) ? PackFile([this](const std::string& entry,
                                                                                   const std::string& path,
                                                                                   const std::string& bytes) {
          check(path.empty() ? pinscribe_pyramid_add_entry(pyramid_, entry.c_str(), bytes.data(), bytes.size())
                             : pinscribe_pyramid_add_file(pyramid_, entry.c_str(), path.c_str()));
        })
                                                              : PackFile()) {
    // Standard output and /dev/ paths are kept as given; another path is resolved first, so that
    // the later look for leftovers and the count of tiles work on the resolved name.
    target_ = setup.path.empty() || setup.path.rfind("/dev/", 0) == 0 ? setup.path : sys::resolved(setup.path);
    temporary_ = temporary_folder(target_);
  }
  // Drops a pyramid that was begun but not closed; close() has already emptied the handle by the
  // time it calls the library.
  ~PyramidDocument() override { pinscribe_pyramid_discard(pyramid_); }

  void begin(const std::string& name, const std::string& description) override {
    pinscribe_pyramid_options o{};
    o.size = sizeof o;
    o.flags = setup_.kmz ? PINSCRIBE_KMZ : 0;
    o.tile_points = setup_.tile_points;
    o.max_points = setup_.max_points;
    o.temporary_folder = temporary_.c_str();
    o.name = name.c_str();
    o.description = description.c_str();
    const int code = pinscribe_pyramid_open(&pyramid_, target_.c_str(), &o);
    sys::FileInfo folder;
    // The library gives the same code for a bad output name and a missing temporary folder. When a
    // temporary folder is in use and is no directory, the message names it; otherwise check()
    // words the failure.
    if (code == PINSCRIBE_E_INVALID_FILENAME && !temporary_.empty() &&
        !(sys::file_info(temporary_, folder) && folder.directory))
      throw IoError(temporary_name() + ": no such folder (error code 3)");
    // Must pass before the icon is referred to below, as packing the icon needs an open pyramid.
    check(code);
    // --icon's file, packed once for every style.
    if (!setup_.icon.empty()) setup_.icon = marks_.reference(setup_.icon, false);
  }

  void style(int32_t number, uint32_t rgb, double icon_scale, const std::string& suffix) override {
    const std::string id = style_id(number) + suffix;
    // The library's struct points into id, so id has to live until the style is added.
    const pinscribe_style style = command_style(setup_, id, rgb, icon_scale);
    check(pinscribe_pyramid_add_style(pyramid_, &style));
    // Recorded under the style map's id, the key apply() looks up, so a placemark with its own
    // icon finds its colour and scale only if it is given that id and its style was written
    // earlier.
    marks_.style(style_map_id(number) + suffix, style.icon_color, style.icon_scale);
    // Both states of the map name the same style, so highlighting changes nothing.
    check(pinscribe_pyramid_add_style_map(pyramid_, (style_map_id(number) + suffix).c_str(), id.c_str(),
                                          id.c_str()));
  }

  void begin_folder(const std::string& name) override { check(pinscribe_pyramid_folder(pyramid_, name.c_str())); }
  void end_folder() override { check(pinscribe_pyramid_folder(pyramid_, nullptr)); }

  void placemark(const Point& point, const std::string& style) override {
    // p points into data_ and shown_, which are members and so are refilled by the next placemark.
    pinscribe_placemark p = command_placemark(setup_, point, style, data_, shown_);
    // Comes after command_placemark because it overwrites the icon and description set there; what
    // it points to lasts only until the next apply().
    marks_.apply(point, style, p);
    check(pinscribe_pyramid_add(pyramid_, &p, rank_of(point)));
  }

  void close() override {
    // Said only now because the count is complete once the last row is in.
    if (unranked_ > 0 && setup_.status != nullptr)
      setup_.status->note(std::to_string(unranked_) + (unranked_ == 1 ? " row has" : " rows have") +
                          " no number to rank by" + not_a_number_ + ": placed after the ranked ones");
    // An exception must not unwind through the library's C code, so the callback stores it here
    // and it is thrown again once the close call has returned.
    std::optional<Interrupted> interrupted;
    // The library's work in its three thirds, each row once in each: the sort by rank,
    // the tiling, the writing; each a pass of the progress line with its own share.
    struct Progress {
      Status* status;
      std::optional<Interrupted>* interrupted;
      bool cut;
      // No third yet: the first report with a total differs from it and so starts a pass.
      int third = -1;
    } progress{setup_.status, &interrupted, setup_.max_points > 0};
    auto report = [](void* context, uint64_t done, uint64_t total) -> int {
      auto* p = static_cast<Progress*>(context);
      try {
        check_interrupt();
      } catch (const Interrupted& e) {
        *p->interrupted = e;
        return 1;
      }
      if (p->status == nullptr || total == 0) return 0;
      // With total 300, rows is 100: done 250 falls in third 2 with 50 of 100 rows, a share of
      // 0.5. At done 300 the quotient 3 is capped to 2, giving a share of 1. A total under 3 makes
      // rows 0, hence the divisor of at least 1 and the fixed share below.
      const uint64_t rows = total / 3;
      const int third = static_cast<int>(std::min<uint64_t>(2, done / std::max<uint64_t>(rows, 1)));
      if (third != p->third) {
        static const char* const kPasses[] = {"sorting", "tiling", "writing tiles"};
        p->third = third;
        p->status->start_pass(p->cut && third == 2 ? "cutting" : kPasses[third]);
      }
      const uint64_t in_third = done - static_cast<uint64_t>(third) * rows;
      p->status->update_share(in_third, rows ? static_cast<double>(in_third) / static_cast<double>(rows) : 1);
      return 0;
    };
    if (setup_.status != nullptr) setup_.status->start_pass("sorting");
    // The handle is given up before the call, so whatever the result the destructor does not
    // discard a pyramid that was already closed.
    const int code = pinscribe_pyramid_close(std::exchange(pyramid_, nullptr), report, &progress);
    // Tested before the code, so that an interrupted run is reported as such and not as a library
    // error.
    if (interrupted) throw *interrupted;
    if (code == PINSCRIBE_E_EARLIER_KEPT) throw IoError(earlier_kept());
    check(code);
    // A flat cut has no tiles to tell of: tiles_ stays unset and written() returns an empty
    // string.
    if (setup_.max_points == 0) count_output();
  }

  std::string written() const override {
    if (!tiles_) return "";
    return ", in " + with_thousands(*tiles_) + (*tiles_ == 1 ? " tile, " : " tiles, ") + with_thousands(bytes_) +
           " bytes";
  }

 private:
  // NaN stands for no rank. Without a --rank-by column it is returned uncounted; with one, a
  // missing, empty or unreadable cell adds to unranked_, which close() reports.
  double rank_of(const Point& point) {
    if (setup_.rank_column < 0) return NAN;
    const Row* row = point.row;
    double rank = NAN;
    if (row != nullptr && row->has(setup_.rank_column)) {
      const std::string& cell = row->cells[static_cast<size_t>(setup_.rank_column)];
      // In the table's own notation only: "12,500" is no number without --decimal-comma,
      // nor "12.5" with it.
      const std::optional<double> number = parse_number(cell, setup_.decimal_comma);
      if (number) rank = *number;
      // Only the first cell that has text but no number is kept as the example; blank cells are
      // counted without being quoted.
      if (!number && !trim(cell).empty() && not_a_number_.empty()) {
        // (A row set aside by the first pass comes back without its line.)
        not_a_number_ = " (--rank-by: " + quoted_excerpt(cell) +
                        (row->line > 0 ? " on line " + std::to_string(row->line) : std::string()) + " is not a number";
        // The hint is given only if the cell does read as a number with a decimal comma, so "abc"
        // gets none.
        if (!setup_.decimal_comma && parse_number(cell, true)) not_a_number_ += "; for decimal commas, give --decimal-comma";
        not_a_number_ += ")";
      }
    }
    if (std::isnan(rank)) ++unranked_;
    return rank;
  }

  // The new pyramid stands, but the earlier one was not all removed: named, for the user
  // to remove, with the run's status an I/O error's.
  std::string earlier_kept() const {
    namespace fs = std::filesystem;
    const fs::path target(target_);
    const std::string prefix = target.filename().string() + ".~";
    std::string left;
    std::error_code ec;
    for (fs::directory_iterator it(target.has_parent_path() ? target.parent_path() : fs::path("."), ec), end;
         !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // Matches the target's name, ".~", ten characters and ".tmp", fourteen after the prefix: for
      // out.kmz, "out.kmz.~" plus ten characters plus ".tmp". The length test comes before substr,
      // which needs at least four characters.
      if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 14 && name.substr(name.size() - 4) == ".tmp")
        left += (left.empty() ? "" : ", ") + (target.has_parent_path() ? it->path().string() : name);
    }
    // If the listing failed or found nothing, the message gives the pattern to look for instead.
    return name_ + ": the new pyramid is in place, but the earlier one could not be removed: it is left as " +
           (left.empty() ? "a folder named " + target_ + ".~*.tmp" : left) + "; remove it by hand";
  }

  // The flat cut to standard output sorts its rows in the temporary folder, whose files
  // are the only ones the run makes: a file's failure is theirs, unless standard output
  // is a file too.
  void check(int code) const {
    if (code == 0) return;
    if (code == PINSCRIBE_E_SHARING_VIOLATION)
      throw IoError(name_ + ": another run wrote the same output meanwhile, a clash of two runs at once: run one " +
                    "after the other, or give each its own -o (error code 32)");
    const bool file_failure = code == PINSCRIBE_E_DISK_FULL || code == PINSCRIBE_E_ACCESS_DENIED ||
                              code == PINSCRIBE_E_INVALID_FILENAME || code == PINSCRIBE_E_SIZE_LIMIT ||
                              code == PINSCRIBE_E_TOO_MANY_OPEN_FILES;
    if (file_failure && !temporary_.empty()) {
      sys::FileInfo out;
      // With standard output redirected to a regular file, the code alone can't tell which of the
      // two places failed, so both are named.
      const bool output_is_file = sys::file_info(STDOUT_FILENO, out) && out.regular;
      throw_library_error(output_is_file ? "standard output or " + temporary_name() : temporary_name(), code);
    }
    throw_library_error(name_, code);
  }

  std::string temporary_name() const {
    const char* tmp = std::getenv("TMPDIR");
    return "the temporary folder " + temporary_ + (tmp != nullptr && *tmp != '\0' ? " (TMPDIR)" : "");
  }

  // The tiles written and their bytes: a KMZ's entries but doc.kml, from its central
  // directory's end (ZIP64's where there are 65,535 or more); a folder's files but doc.kml.
  void count_output() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Standard output and devices can't be read back, so nothing is counted.
    if (target_.empty() || target_.rfind("/dev/", 0) == 0) return;
    const fs::path path(target_);
    if (fs::is_directory(path, ec)) {
      uint64_t tiles = 0, bytes = 0;
      for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) {
          bytes += it->file_size(ec);
          // Only the doc.kml at the top is left out of the tiles; its bytes are still in the sum,
          // as they are in a KMZ's size.
          tiles += it.depth() == 0 && it->path().filename() == "doc.kml" ? 0 : 1;
        }
      // Set only after a complete walk, so a partial count is not shown.
      if (!ec) tiles_ = tiles, bytes_ = bytes;
      return;
    }
    std::ifstream zip(path, std::ios::binary);
    const uint64_t size = fs::file_size(path, ec);
    if (!zip || ec || size < 22) return;
    // The end record is 22 bytes plus a comment of up to 65,535, and the ZIP64 locator before it
    // takes 20, so this much of the file's end holds both.
    const uint64_t tail = std::min<uint64_t>(size, 22 + 65535 + 20);
    std::string end(tail, '\0');
    zip.seekg(static_cast<std::streamoff>(size - tail));
    if (!zip.read(end.data(), static_cast<std::streamsize>(tail))) return;
    auto number = [&](size_t at, int bytes) {
      uint64_t n = 0;
      // ZIP numbers are little-endian, so the highest byte is taken first: bytes 79 00 (hex) give
      // 121.
      for (int i = bytes - 1; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(end[at + static_cast<size_t>(i)]);
      return n;
    };
    // Searched from the back, as the record is the last in the file; the second test makes sure
    // its fixed 22 bytes are there to be read.
    const size_t eocd = end.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos || eocd + 22 > end.size()) return;
    uint64_t entries = number(eocd + 10, 2);
    // A count of 0xFFFF means the real one is in the ZIP64 record. The 20-byte locator just before
    // the end record holds, from its byte 8, where that record starts.
    if (entries == 0xFFFF && eocd >= 20 && end.compare(eocd - 20, 4, std::string("PK\x06\x07", 4)) == 0) {
      const uint64_t record = number(eocd - 20 + 8, 8);
      std::string zip64(56, '\0');
      zip.seekg(static_cast<std::streamoff>(record));
      if (!zip.read(zip64.data(), 56) || zip64.compare(0, 4, std::string("PK\x06\x06", 4)) != 0) return;
      entries = 0;
      // The total number of entries is the eight bytes from offset 32 of the ZIP64 record.
      for (int i = 7; i >= 0; --i) entries = entries << 8 | static_cast<unsigned char>(zip64[32 + static_cast<size_t>(i)]);
    }
    // Without this, taking doc.kml off below would wrap around to a huge number.
    if (entries == 0) return;
    tiles_ = entries - 1, bytes_ = size;
  }

  static std::string with_thousands(uint64_t n) {
    std::string digits = std::to_string(n);
    // Works from the right so that earlier commas don't shift later places: 1234567 becomes
    // 1234,567, then 1,234,567.
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
  }

  // A copy, since begin() replaces its icon with the name the document uses.
  DocumentSetup setup_;
  std::string name_;
  std::string target_;
  std::string temporary_;
  PlacemarkMarks marks_;
  // Null before begin() and again from close() on.
  pinscribe_pyramid* pyramid_ = nullptr;
  std::vector<pinscribe_data> data_;
  std::vector<const char*> shown_;  // the data's display names
  uint64_t unranked_ = 0;
  std::string not_a_number_;  // the first cell that is there but no number, for the note
  // Unset until count_output() succeeds; an output that could not be counted just leaves the tiles
  // out of the note.
  std::optional<uint64_t> tiles_;
  uint64_t bytes_ = 0;
};

}  // namespace

// With duplicate names the first column wins. An empty name means no ranking, which rank_of()
// takes from the -1.
int rank_column(const std::vector<std::string>& header, const std::string& name) {
  if (name.empty()) return -1;
  for (size_t i = 0; i < header.size(); ++i)
    if (same_name(header[i], name)) return static_cast<int>(i);
  throw UsageError(missing_column(name, "--rank-by", header));
}

// Only prepares the names and marks; the library opens the output in begin().
std::unique_ptr<Document> open_pyramid_document(const DocumentSetup& setup) {
  return std::make_unique<PyramidDocument>(setup);
}

}  // namespace cli
