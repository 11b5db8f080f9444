/*
 * Builds KML text in a memory block and hands it to the output one entry at a time. In the tile
 * writer, a row whose tile differs from the one in progress ends the old entry, links to its
 * children included, and begins the new one. The flat writer puts every row in doc.kml and needs
 * its Begin before the first row. Both remember which category folder is open, so that a row opens
 * a new one only on a change, and both need Finish to close what is open and end the entry.
 */
#include "pyramid/tile_kml.h"

#include "runtime/format.h"
#include "runtime/kml_blocks.h"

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
  // Neighbouring rows of one category share a folder. A category that comes back after another one
  // opens a second folder of the same name, so rows should arrive grouped.
  if (*current == wanted) return 0;
  if (*current != 0) {
    Indent(b, level);
    b.Literal("</Folder>\n");
  }
  *current = wanted;
  // 0 asks for the close alone: a row without a category, or the end of the document.
  if (wanted == 0) return 0;
  Indent(b, level);
  b.Literal("<Folder>\n");
  // Categories count from 1, so wanted = 3 names folders[2]; wanted must not exceed
  // folders.size().
  const int32_t code = rt::Element(b, level + 1, "name", parts.folders[wanted - 1].c_str());
  return code;
}

}  // namespace

// Key 7 is binary 1 11, the north-east quarter of the world: depth 1, column 1, row 1, so
// tiles/1-1-1.kml. EndTile relies on the six characters of the folder prefix.
std::string TileName(uint64_t key) {
  if (key == kRootKey) return "doc.kml";
  uint32_t column, row;
  CellOf(key, &column, &row);
  return "tiles/" + std::to_string(DepthOf(key)) + "-" + std::to_string(column) + "-" +
         std::to_string(row) + ".kml";
}

// Below 65536 bytes the text goes on only if all is set. The block is emptied even when the write
// fails, so the same text is not sent twice.
int32_t TileWriter::Pass(bool all) {
  if (!all && block_.size() < kPassAt) return 0;
  const int32_t code = out_->Write(block_.data(), block_.size());
  block_.Clear();
  return code;
}

// A tile's own box; for more rows than a tile takes, all on one spot, the spot's cell.
uint64_t TileWriter::RegionOf(uint64_t tile) const {
  const uint64_t spot = counts_->Spot(tile);
  // With tile_points at 100, a tile of 100 rows keeps its own box, and one of 101 rows on one spot
  // takes the spot's cell.
  if (spot == 0 || counts_->Get(tile) <= parts_->tile_points) return tile;
  return SpotCell(tile, spot, parts_->max_depth);
}

int32_t TileWriter::BeginTile(uint64_t tile) {
  if (const int32_t code = out_->Begin(TileName(tile))) return code;
  // Set only once the entry is open: after a failed Begin, tile_ still has its former value.
  tile_ = tile;
  folder_ = 0;
  DocumentStart(block_);
  if (tile == kRootKey) block_.Bytes(parts_->head.data(), parts_->head.size());
  block_.Bytes(parts_->styles.data(), parts_->styles.size());
  block_.Literal("    <Folder>\n");
  Region(block_, 3, RegionOf(tile), parts_->min_lod_pixels);
  return 0;
}

// Links are chosen from counts_, so the counts must be complete before the first tile ends; a
// child counted later would get no link.
int32_t TileWriter::EndTile() {
  if (const int32_t code = SwitchFolder(block_, 3, &folder_, 0, *parts_)) return code;
  block_.Literal("    </Folder>\n");
  // hrefs are relative to this file: the root is one folder above the tiles.
  const std::string prefix = tile_ == kRootKey ? "tiles/" : "";
  for (uint64_t q = 0; q < 4; ++q) {
    // Appends q as the two lowest bits of the path: the children of the root, key 1, are 4, 5, 6
    // and 7.
    const uint64_t child = tile_ << 2 | q;
    // A child without rows gets no link, and a tile at depth 30 has none, as its children would
    // lie below kDeepest.
    if (DepthOf(child) > kDeepest || counts_->Get(child) == 0) continue;
    const std::string name = TileName(child);
    block_.Literal("    <NetworkLink>\n");
    Region(block_, 3, RegionOf(child), parts_->min_lod_pixels);
    block_.Literal("      <Link>\n        <href>");
    // The root links to key 7 as tiles/1-1-1.kml, while tile 7 links to its child 31 as 2-3-3.kml,
    // a neighbour in the same folder.
    block_.Text(prefix.c_str());
    block_.Text(name.c_str() + 6);  // without "tiles/"
    block_.Literal("</href>\n        <viewRefreshMode>onRegion</viewRefreshMode>\n"
                   "      </Link>\n    </NetworkLink>\n");
  }
  DocumentEnd(block_);
  if (const int32_t code = Pass(true)) return code;
  return out_->End();
}

// The rows of a tile must come in one run: going back to an earlier tile would begin its entry a
// second time.
int32_t TileWriter::Row(uint64_t tile, const RowView& row) {
  if (tile != tile_) {
    if (tile_ != 0) {
      if (const int32_t code = EndTile()) return code;
    }
    if (const int32_t code = BeginTile(tile)) return code;
  }
  if (const int32_t code = SwitchFolder(block_, 3, &folder_, row.folder, *parts_)) return code;
  // Level 3 is directly inside the tile's Folder, level 4 inside a category folder.
  const size_t level = folder_ == 0 ? 3 : 4;
  if (const int32_t code =
          rt::AppendPlacemark(block_, level, row.placemark, parts_->description_context,
                              parts_->coordinate)) {
    return code;
  }
  // Checked after each row, so a tile with very many rows does not pile up in memory.
  return Pass(false);
}

int32_t TileWriter::Finish() {
  if (tile_ == 0) {
    if (const int32_t code = BeginTile(kRootKey)) return code;
  }
  return EndTile();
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
  // There is no tile Folder around the rows here, so they sit one level higher than in a tile.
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
  // If this write fails, End is not called and the block keeps its text.
  if (const int32_t code = out_->Write(block_.data(), block_.size())) return code;
  block_.Clear();
  return out_->End();
}

}  // namespace pinscribe::pyramid
