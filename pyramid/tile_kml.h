// The KML of the pyramid's files. Each tile is a document whose one Folder carries the
// tile's own Region and its placemarks (in folders by category where the host named
// any); beside that Folder, not inside it, a NetworkLink per child, each with the
// child's Region: a reader applies each Region to its own element alone, whatever it
// does with a container's Region for children that carry their own.
#ifndef PINSCRIBE_PYRAMID_TILE_KML_H
#define PINSCRIBE_PYRAMID_TILE_KML_H

#include <cstdint>
#include <string>
#include <vector>

#include "pyramid/quadtree.h"
#include "pyramid/rows.h"
#include "pyramid/tile_output.h"
#include "runtime/block.h"
#include "runtime/format.h"
#include "runtime/xml_text.h"

namespace pinscribe::pyramid {

struct DocumentParts {
  std::string head;                  // name, description: the root's and a flat cut's
  std::string styles;                // every tile's copy
  std::vector<std::string> folders;  // names; a row's folder n > 0 is folders[n - 1]
  rt::XmlContext description_context = rt::XmlContext::kContent;
  rt::CoordinateFormat coordinate = rt::ShortCoordinateFormat(8);  // as the writer's default
  double min_lod_pixels = 128;
  size_t tile_points = 100;
  unsigned max_depth = 20;
};

// The entry name of a tile: "doc.kml" for the root, else "tiles/<depth>-<column>-<row>.kml".
std::string TileName(uint64_t key);

// Writes the tiles, one after the other in key order, their rows in the order given.
class TileWriter {
 public:
  TileWriter(TileOutput* out, const DocumentParts* parts, const TileCounts* counts)
      : out_(out), parts_(parts), counts_(counts) {}
  int32_t Row(uint64_t tile, const RowView& row);
  // Ends the last tile; with no rows at all, writes an empty root.
  int32_t Finish();

 private:
  uint64_t RegionOf(uint64_t tile) const;
  int32_t BeginTile(uint64_t tile);
  int32_t EndTile();
  int32_t Pass(bool all);

  TileOutput* out_;
  const DocumentParts* parts_;
  const TileCounts* counts_;
  rt::Block block_;
  uint64_t tile_ = 0;  // 0: none begun
  uint32_t folder_ = 0;
};

// Writes one ordinary document of rows, in folders by category, as the flat cut.
class FlatWriter {
 public:
  FlatWriter(TileOutput* out, const DocumentParts* parts) : out_(out), parts_(parts) {}
  int32_t Begin();
  int32_t Row(const RowView& row);
  int32_t Finish();

 private:
  TileOutput* out_;
  const DocumentParts* parts_;
  rt::Block block_;
  uint32_t folder_ = 0;
};

}  // namespace pinscribe::pyramid

#endif
