#include "pyramid/tile_kml.h"

#include <cstring>
#include <system_error>

#include "kml/format.h"
#include "kml/kml_blocks.h"
#include "platform/errors.h"

namespace pinscribe::pyramid {
namespace {

using rt::Block;
using rt::Indent;

// Bytes held before they go on: a tile of one spot may hold any number of rows.
constexpr size_t kPassAt = 1 << 16;

void DocumentStart(Block& b) {
  b.Literal("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
            "  <Document>\n");
}

void DocumentEnd(Block& b) { b.Literal("  </Document>\n</kml>\n"); }

void Number(Block& b, double value) { b.Claim(rt::FormatShortest(value, b.Room(rt::kCoordinateMax))); }

// The Region at level of the cell key: its box and when it shows; parents stay drawn (-1)
// while their children load over them. The root shows at any size.
void Region(Block& b, size_t level, uint64_t key, double min_lod_pixels) {
  const Box box = BoxOf(key);
  const double min = key == kRootKey ? 0 : MinLodPixels(box, min_lod_pixels);
  Indent(b, level);
  b.Literal("<Region>\n");
  Indent(b, level + 1);
  b.Literal("<LatLonAltBox>\n");
  const struct {
    const char* open;
    const char* close;
    double value;
  } edges[] = {{"<north>", "</north>\n", box.north},
               {"<south>", "</south>\n", box.south},
               {"<east>", "</east>\n", box.east},
               {"<west>", "</west>\n", box.west}};
  for (const auto& e : edges) {
    Indent(b, level + 2);
    b.Text(e.open);
    Number(b, e.value);
    b.Text(e.close);
  }
  Indent(b, level + 1);
  b.Literal("</LatLonAltBox>\n");
  Indent(b, level + 1);
  b.Literal("<Lod>\n");
  Indent(b, level + 2);
  b.Literal("<minLodPixels>");
  Number(b, min);
  b.Literal("</minLodPixels>\n");
  Indent(b, level + 2);
  b.Literal("<maxLodPixels>-1</maxLodPixels>\n");
  Indent(b, level + 1);
  b.Literal("</Lod>\n");
  Indent(b, level);
  b.Literal("</Region>\n");
}

// Closes the category folder open at level, opens the row's; placemarks then go one
// level deeper inside it.
int32_t SwitchFolder(Block& b, size_t level, uint32_t* current, uint32_t wanted,
                     const DocumentParts& parts) {
  if (*current == wanted) return 0;
  if (*current != 0) {
    Indent(b, level);
    b.Literal("</Folder>\n");
  }
  *current = wanted;
  if (wanted == 0) return 0;
  Indent(b, level);
  b.Literal("<Folder>\n");
  const int32_t code = rt::Element(b, level + 1, "name", parts.folders[wanted - 1].c_str());
  return code;
}

}  // namespace

// A tile's saved rows up to this size are made on the workers; past it, on the caller.
constexpr size_t kPooledTile = size_t{256} << 10;

// Loads each of a tile's saved rows into row, then calls body, while it gives 0.
template <class Body>
int32_t EachRow(const std::string& rows, RowView* row, Body&& body) {
  for (size_t at = 0; at < rows.size();) {
    uint32_t size;
    std::memcpy(&size, &rows[at], sizeof size);
    at += sizeof size;
    if (!row->Load(&rows[at], size)) return E_INTERNAL;
    if (const int32_t code = body()) return code;
    at += size;
  }
  return 0;
}

struct TileWriter::Job {
  uint64_t tile = 0;
  std::string rows;  // each row: its size (4 bytes, as the machine has it), its bytes
  rt::Block kml;
  int32_t code = 0;
  bool done = false;  // under mutex_
};

TileWriter::TileWriter(TileOutput* out, const DocumentParts* parts, const TileCounts* counts,
                       unsigned threads)
    : out_(out), parts_(parts), counts_(counts), most_waiting_(2 * size_t{threads}) {
  if (threads > 1) {
    try {
      pool_ = std::make_unique<rt::ThreadPool>(threads);
    } catch (const std::system_error&) {
      pool_.reset();  // no threads from the OS: every tile is made on the caller
    }
  }
}

TileWriter::~TileWriter() { pool_.reset(); }


// A tile's own box; for more rows than a tile takes, all on one spot, the spot's cell.
uint64_t TileWriter::RegionOf(uint64_t tile) const {
  const uint64_t spot = counts_->Spot(tile);
  if (spot == 0 || counts_->Get(tile) <= parts_->tile_points) return tile;
  return SpotCell(tile, spot, parts_->max_depth);
}

void TileWriter::Head(Block& b, uint64_t tile) const {
  DocumentStart(b);
  if (tile == kRootKey) b.Bytes(parts_->head.data(), parts_->head.size());
  b.Bytes(parts_->styles.data(), parts_->styles.size());
  b.Literal("    <Folder>\n");
  Region(b, 3, RegionOf(tile), parts_->min_lod_pixels);
}

int32_t TileWriter::Placemark(Block& b, uint64_t tile, const RowView& row, uint32_t* folder) const {
  if (const int32_t code = SwitchFolder(b, 3, folder, row.folder, *parts_)) return code;
  if (tile == kRootKey || parts_->files.empty()) {
    return rt::AppendPlacemark(b, *folder == 0 ? 3 : 4, row.placemark,
                               parts_->description_context, parts_->coordinate);
  }
  // A tile lies some folders below the root, beside which the files lie: its icon, and
  // the files its description names in quotes, are found that many folders up.
  const std::string name = TileName(tile);
  std::string up;
  for (char c : name) {
    if (c == '/') up += "../";
  }
  pinscribe_placemark p = row.placemark;
  std::string icon, description;
  for (const DocumentParts::File& f : parts_->files) {
    if (rt::Given(p.icon_href) && f.name == p.icon_href) {
      icon = up + f.name;
      p.icon_href = icon.c_str();
    }
    if (!rt::Given(p.description)) continue;
    if (description.empty()) description = p.description;
    const std::string quoted = "\"" + f.name + "\"";
    for (size_t at = description.find(quoted); at != std::string::npos;
         at = description.find(quoted, at + quoted.size() + up.size())) {
      description.insert(at + 1, up);
    }
    p.description = description.c_str();
  }
  return rt::AppendPlacemark(b, *folder == 0 ? 3 : 4, p, parts_->description_context,
                             parts_->coordinate);
}

int32_t WriteFiles(TileOutput* out, DocumentParts* parts) {
  for (DocumentParts::File& f : parts->files) {
    if (f.from_file) {
      if (const int32_t code = platform::ReadWholeFile(f.path.c_str(), &f.bytes)) return code;
    }
    if (const int32_t code = out->Begin(f.name)) return code;
    if (const int32_t code = out->Write(f.bytes.data(), f.bytes.size())) return code;
    if (const int32_t code = out->End()) return code;
    std::string().swap(f.bytes);
  }
  return 0;
}

int32_t TileWriter::Tail(Block& b, uint64_t tile, uint32_t* folder) const {
  if (const int32_t code = SwitchFolder(b, 3, folder, 0, *parts_)) return code;
  b.Literal("    </Folder>\n");
  for (uint64_t q = 0; q < 4; ++q) {
    const uint64_t child = tile << 2 | q;
    if (DepthOf(child) > kDeepest || counts_->Get(child) == 0) continue;
    b.Literal("    <NetworkLink>\n");
    Region(b, 3, RegionOf(child), parts_->min_lod_pixels);
    b.Literal("      <Link>\n        <href>");
    b.Text(TileHref(tile, child).c_str());  // relative to this file
    b.Literal("</href>\n        <viewRefreshMode>onRegion</viewRefreshMode>\n"
              "      </Link>\n    </NetworkLink>\n");
  }
  DocumentEnd(b);
  return 0;
}

// On a worker, or on the caller without one: reads nothing but the job and what stays
// fixed while tiles are written.
void TileWriter::Make(Job& job) const {
  RowView row;
  uint32_t folder = 0;
  Head(job.kml, job.tile);
  job.code = EachRow(job.rows, &row, [&] { return Placemark(job.kml, job.tile, row, &folder); });
  if (job.code == 0) job.code = Tail(job.kml, job.tile, &folder);
}

int32_t TileWriter::Pass(bool all) {
  if (!all && block_.size() < kPassAt) return 0;
  const int32_t code = out_->Write(block_.data(), block_.size());
  block_.Clear();
  return code;
}

int32_t TileWriter::HandOver(bool all) {
  while (!queue_.empty() && (all || queue_.size() > most_waiting_)) {
    Job& job = *queue_.front();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      made_.wait(lock, [&] { return job.done; });
    }
    if (job.code != 0) return job.code;
    if (const int32_t code = out_->Begin(TileName(job.tile))) return code;
    if (const int32_t code = out_->Write(job.kml.data(), job.kml.size())) return code;
    if (const int32_t code = out_->End()) return code;
    queue_.pop_front();
  }
  return 0;
}

// The tile has grown too big to be held: the tiles before it go first, then it goes
// out as it is made.
int32_t TileWriter::Stream() {
  if (const int32_t code = HandOver(true)) return code;
  if (const int32_t code = out_->Begin(TileName(tile_->tile))) return code;
  streaming_ = true;
  folder_ = 0;
  Head(block_, tile_->tile);
  const int32_t code = EachRow(tile_->rows, &row_, [&] {
    const int32_t c = Placemark(block_, tile_->tile, row_, &folder_);
    return c != 0 ? c : Pass(false);
  });
  if (code != 0) return code;
  tile_->rows.clear();
  tile_->rows.shrink_to_fit();
  return 0;
}

int32_t TileWriter::EndTile() {
  std::unique_ptr<Job> job = std::move(tile_);
  if (streaming_) {
    streaming_ = false;
    if (const int32_t code = Tail(block_, job->tile, &folder_)) return code;
    if (const int32_t code = Pass(true)) return code;
    return out_->End();
  }
  Job* made = job.get();
  // Room for the KML taken here, so that the workers, which keep what they free in
  // their own heaps, allocate next to nothing.
  made->kml.Room(4 * made->rows.size() + parts_->head.size() + parts_->styles.size() + 4096);
  queue_.push_back(std::move(job));
  if (pool_ == nullptr) {
    Make(*made);
    made->done = true;
  } else {
    pool_->Submit([this, made] {
      Make(*made);
      std::lock_guard<std::mutex> lock(mutex_);
      made->done = true;
      made_.notify_all();
    });
  }
  return HandOver(false);
}

int32_t TileWriter::Row(uint64_t tile, const char* row, size_t size) {
  if (tile_ == nullptr || tile != tile_->tile) {
    if (tile_ != nullptr) {
      if (const int32_t code = EndTile()) return code;
    }
    tile_ = std::make_unique<Job>();
    tile_->tile = tile;
  }
  if (streaming_) {
    if (!row_.Load(row, size)) return E_INTERNAL;
    if (const int32_t code = Placemark(block_, tile_->tile, row_, &folder_)) return code;
    return Pass(false);
  }
  const auto n = static_cast<uint32_t>(size);
  tile_->rows.append(reinterpret_cast<const char*>(&n), sizeof n);
  tile_->rows.append(row, size);
  return tile_->rows.size() > kPooledTile ? Stream() : 0;
}

int32_t TileWriter::Finish() {
  if (tile_ == nullptr && queue_.empty()) {
    tile_ = std::make_unique<Job>();
    tile_->tile = kRootKey;
  }
  if (tile_ != nullptr) {
    if (const int32_t code = EndTile()) return code;
  }
  return HandOver(true);
}

int32_t FlatWriter::Begin() {
  if (const int32_t code = out_->Begin("doc.kml")) return code;
  DocumentStart(block_);
  block_.Bytes(parts_->head.data(), parts_->head.size());
  block_.Bytes(parts_->styles.data(), parts_->styles.size());
  return 0;
}

int32_t FlatWriter::Row(const RowView& row) {
  if (const int32_t code = SwitchFolder(block_, 2, &folder_, row.folder, *parts_)) return code;
  const size_t level = folder_ == 0 ? 2 : 3;
  if (const int32_t code =
          rt::AppendPlacemark(block_, level, row.placemark, parts_->description_context,
                              parts_->coordinate)) {
    return code;
  }
  if (block_.size() < kPassAt) return 0;
  const int32_t code = out_->Write(block_.data(), block_.size());
  block_.Clear();
  return code;
}

int32_t FlatWriter::Finish() {
  if (const int32_t code = SwitchFolder(block_, 2, &folder_, 0, *parts_)) return code;
  DocumentEnd(block_);
  if (const int32_t code = out_->Write(block_.data(), block_.size())) return code;
  block_.Clear();
  return out_->End();
}

}  // namespace pinscribe::pyramid
