/* pyramid.h -- the pinscribe_pyramid_* C API: a regionated pyramid of tiles, for tables
   too big for one KML file to open.

   The rows go into a quadtree of tiles over longitude and latitude. Each tile holds
   tile_points rows chosen for rank and spread: over a grid of cells in the tile (8 by 8
   at 100 rows a tile: the most cells, a power of 4, that tile_points rows can fill),
   first the highest-ranked row of each cell, in rank order; then the highest-ranked of
   the rest, for the room the cells left. The root draws
   from all rows; each child from the rows in its box that no ancestor holds; a tile with
   no more left is a leaf. So each level shows every populated part of its box at its
   own spacing, a dense place fills only its own cells, and the spacing is the same on
   both sides of a tile's edge.
   Each tile is a KML file with its own Region; it links its children with NetworkLinks
   that a reader follows only when the child's Region comes into view. A child shows at
   twice the resolution of its parent (min_lod_pixels across), so each zoom step loads
   the tiles of a level or two in view, down to about 25 cm a pixel.
   A tile all of whose rows left lie on one spot (one cell of the deepest possible level,
   about 4 by 2 cm) is a leaf holding them all, however many; so is a tile at max_depth.
   Such a leaf of more than tile_points rows has the Region of the spot's cell about
   150 m across (its own box if smaller): it shows at street level only.
   Every row is in exactly one tile.

   A host writes one pyramid with, in this order:
     pinscribe_pyramid_open                     once; gives the pyramid
     pinscribe_pyramid_add_style, _style_map    any number, before the first row
     pinscribe_pyramid_folder                   any time: the folder of the rows after it
     pinscribe_pyramid_add                      any number
     pinscribe_pyramid_close                    once; writes the tiles, puts them in place
   or pinscribe_pyramid_discard instead of close, to drop the output.

   Common to every function, as for the writer of writer.h:
   - No function throws, aborts or exits; each returns 0 or a status code of errors.inc.
   - Codes below 0 are misuse: the call is refused and changes nothing.
   - After an I/O failure the pyramid is failed: later calls return that code.
   - Texts are NUL-terminated UTF-8, read during the call only.
   - One pyramid is used by one thread at a time; any number may be open at once.
   - The same rows in the same order, with the same options, make the same bytes.
*/
#ifndef PINSCRIBE_PYRAMID_H
#define PINSCRIBE_PYRAMID_H

#include "pinscribe/writer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pinscribe_pyramid pinscribe_pyramid;

/* Flags of pinscribe_pyramid_options.flags, beside PINSCRIBE_KMZ and PINSCRIBE_RAW_MARKUP
   of writer.h. */
#define PINSCRIBE_PYRAMID_FOLDER 0x100u  /* loose files in a folder whatever the path */

typedef struct pinscribe_pyramid_options {
  size_t size;               /* sizeof(pinscribe_pyramid_options), or 0 for this version's */
  uint32_t flags;            /* PINSCRIBE_KMZ | PINSCRIBE_PYRAMID_FOLDER | PINSCRIBE_RAW_MARKUP */
  size_t tile_points;        /* rows per tile (K); 0: 100 */
  double min_lod_pixels;     /* a tile shows once its box spans this many pixels; 0: 128 */
  unsigned max_depth;        /* deepest level, 1..30; 0: 20 (tiles of about 40 by 20 m) */
  const char* temporary_folder; /* for the sorted runs; null or empty: the output's folder */
  unsigned threads;          /* workers making tiles, and deflating them in a KMZ; 0: the
                                cores it may run on, up to 4 making and 8 deflating; the
                                bytes are the same for any */
  size_t max_points;         /* 0: a pyramid; N: one flat document of the first N rows */
  const char* name;          /* the document's name; may be null */
  const char* description;   /* the document's description; may be null */
} pinscribe_pyramid_options;

/* Opens a pyramid for path; *pyramid is the new pyramid, or NULL on failure.
   A path ending in ".kmz" (any case), or PINSCRIBE_KMZ: one KMZ, doc.kml first, then
   one entry per tile under tiles/.
   Any other path, or PINSCRIBE_PYRAMID_FOLDER: a folder holding doc.kml and tiles/, the
   same tree as loose files, for a web server; "big/" is the folder big, as "big" is.
   The tree: doc.kml is the root tile; every other tile is <depth>-<column>-<row>.kml
   (columns from the west, rows from the south, from 0), in folders five levels of the
   quadtree deep: the tiles of depths 1 to 5 in tiles/, those of depths 5k+1 to 5k+5 in
   a folder named after their ancestor at depth 5k, inside the folder that holds that
   ancestor (tiles/5-17-9/8-140-75.kml, tiles/5-17-9/10-563-300/13-4509-2403.kml). So no
   folder holds more than 1,364 tiles and 1,024 folders, however many rows. Every href is
   relative to the file that holds it: a tile's children are in its own folder or in
   the one named after it.
   A path ending in ".kml" (any case) is refused with PINSCRIBE_E_PYRAMID_NOT_KML unless
   max_points is set: a pyramid is many files.
   With max_points, the output is one ordinary KML or KMZ document (by the path, as
   pinscribe_open decides; an empty path: standard output) of max_points rows: the
   highest-ranked tenth of them wherever they are, then the pyramid's levels from the
   root down, each level's rows by rank, until max_points are taken.
   The output is made under a temporary name beside path and put in place at close; an
   earlier file stays as it was until then. A symbolic link as path, to a KMZ or to a
   folder, is written through as pinscribe_open writes one: what it points to is replaced,
   beside it, and the link stays. An earlier folder is replaced only if it is
   empty or holds an earlier pyramid and nothing else (doc.kml, tiles/ of .kml files and
   folders of tiles as named above, and files/ of the files it packed; no link);
   else open, or close if such a file came meanwhile, gives PINSCRIBE_E_FOLDER_NOT_PYRAMID.
   Should the earlier folder not be removed all once the new one is in place (a file of
   it the OS will not remove), close gives PINSCRIBE_E_EARLIER_KEPT: the new output
   stands, and what is left of the earlier one is beside it as path.~*.tmp.
   3: the folder of path, or the temporary folder, does not exist. An empty path without
   max_points is PINSCRIBE_E_PYRAMID_NO_PATH; a path not UTF-8, PINSCRIBE_E_PATH_NOT_UTF8.
   Another run writing the same folder at once, which moved the earlier one away or put
   its own in place meanwhile, makes open or close give PINSCRIBE_E_SHARING_VIOLATION.
   Sorted runs go to temporary files, removed on every path (close, discard, failure).
   Memory does not depend on the rows' order: about 30 MiB of buffers, and some 150 bytes
   a tile (its counts and spot, which cells of its grid hold a row, its entry in a KMZ's
   directory): 55 MiB for 10^7 rows at K 100.
   options may be NULL for the defaults. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_pyramid_open(pinscribe_pyramid** pyramid,
    const char* path, const pinscribe_pyramid_options* options) PINSCRIBE_NOEXCEPT;

/* A style every tile carries, as pinscribe_add_style writes it. Before the first row. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_pyramid_add_style(pinscribe_pyramid* pyramid,
    const pinscribe_style* style) PINSCRIBE_NOEXCEPT;

/* A style map every tile carries, as pinscribe_add_style_map writes it. Before the first row. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_pyramid_add_style_map(pinscribe_pyramid* pyramid,
    const char* id, const char* normal, const char* highlight) PINSCRIBE_NOEXCEPT;

/* The rows added after this call go into a <Folder> of this name inside each tile that
   holds any of them; null or empty: no folder. Folders appear in the order first named. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_pyramid_folder(pinscribe_pyramid* pyramid,
    const char* name) PINSCRIBE_NOEXCEPT;

/* A file beside the tiles, which every tile refers to relatively by name (files/photo.jpg):
   a placemark's icon_href of that name, and the name in double quotes in its description
   (src="files/photo.jpg"), are taken one folder up in the tiles below the root. name as
   pinscribe_add_file takes it (else -8), one entry per name (a second one: -13).
   pinscribe_pyramid_add_file packs the file at path, which must be readable now (else -14)
   and is read as close writes it; pinscribe_pyramid_add_entry packs size bytes of data,
   copied during the call. Into the KMZ, or the folder (files/ then counts as the
   pyramid's own when the folder is replaced); a flat cut written as KML carries none: -12.
   Any time before close. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_pyramid_add_file(pinscribe_pyramid* pyramid,
    const char* name, const char* path) PINSCRIBE_NOEXCEPT;
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_pyramid_add_entry(pinscribe_pyramid* pyramid,
    const char* name, const void* data, size_t size) PINSCRIBE_NOEXCEPT;

/* Adds one row: the placemark, copied during the call and checked as
   pinscribe_add_placemark checks it, and its rank.
   Longitude in [-180, 180] and latitude in [-90, 90], else PINSCRIBE_E_INVALID_NUMBER.
   Higher ranks go to coarser tiles, each within its cell of a tile (see above); equal
   ranks in the order added.
   A NaN rank is no rank: such rows come after all ranked ones, in an even spread over
   the table (a fixed hash of their order), so that coarse tiles are a fair sample. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_pyramid_add(pinscribe_pyramid* pyramid,
    const pinscribe_placemark* placemark, double rank) PINSCRIBE_NOEXCEPT;

/* Sorts the rows, writes every tile and puts the output in place. Frees the pyramid,
   whatever the result. On failure nothing of it is left and an earlier output stays.
   progress, if not null, is called now and then on the calling thread with the work done
   so far of the total (each row counts three times: read in rank order, placed in its
   tile, then written: the first third is the sort, the second the tiling); if it
   returns non-zero, close stops and gives PINSCRIBE_E_CANCELLED. A null pyramid is 0. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_pyramid_close(pinscribe_pyramid* pyramid,
    int (*progress)(void* context, uint64_t done, uint64_t total),
    void* context) PINSCRIBE_NOEXCEPT;

/* A pyramid made in pieces, on several machines, with the same bytes, file by file, as
   one pyramid of the same rows in the same order and the same options makes. A tile at
   split_level and the tiles below it are a subtree; the tiles above are the top.
   - The host knows every row's rank and position, and its order: its place in the table.
   - One pyramid, the top, opened for the output's path, routes every row: route.
   - Each subtree with a row the second pass sent into it is a pyramid of its own,
     opened as a folder with the same options and styles: subtree, then add_routed for
     each row whose first[] is its root, in any order; close writes its tiles (and, with
     no row that second[] sent into it, an empty doc.kml that the top leaves out).
   - The top takes the rows whose second[] is a tile above split_level (add_routed), the
     folders the subtrees were written to (add_tiles), and close writes the output:
     doc.kml and the top's tiles, then the subtrees' tiles in key order, then the files.
   - Keys are tiles' numbers, the same on every machine: a 1, then two bits a level. */

/* Walks both passes for rows rows over the tiles above split_level, before any row is
   added: row i, the table's i-th, ranked ranks[i] (NaN: none), at longitudes[i] and
   latitudes[i]. first[i] and second[i] are the tile each pass left the row in, or the
   root of the subtree it went on into (the tile at split_level that holds it).
   split_level 1..5; past max_depth it is max_depth. Memory: some 40 bytes a row.
   A position out of range: PINSCRIBE_E_INVALID_NUMBER. Once; not for a flat cut (-8). */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_pyramid_route(pinscribe_pyramid* pyramid,
    unsigned split_level, size_t rows, const double* ranks, const double* longitudes,
    const double* latitudes, uint64_t* first, uint64_t* second) PINSCRIBE_NOEXCEPT;

/* Makes the pyramid, a folder, the subtree of root (a key route gave), before any row:
   close writes root's tiles and those below it under tiles/, named as in the whole. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_pyramid_subtree(pinscribe_pyramid* pyramid,
    uint64_t root) PINSCRIBE_NOEXCEPT;

/* Adds a routed row: the placemark, checked as pinscribe_pyramid_add checks it, its rank,
   its order (its place in the table), and what route gave it. On a subtree: a row whose
   first is the root, held only if second is the root too. On the top: a row whose second
   is a tile above split_level. Another row: -8. pinscribe_pyramid_add is -4 on either. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_pyramid_add_routed(pinscribe_pyramid* pyramid,
    const pinscribe_placemark* placemark, double rank, uint64_t order, uint64_t first,
    uint64_t second) PINSCRIBE_NOEXCEPT;

/* On the top: folder holds subtrees' tiles (a subtree's output, or several merged),
   read at close; a tile found twice there: -13 at close. No such folder: 3. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_pyramid_add_tiles(pinscribe_pyramid* pyramid,
    const char* folder) PINSCRIBE_NOEXCEPT;

/* Drops the output and every temporary file; frees the pyramid. A null pyramid is 0. */
PINSCRIBE_CAPI int PINSCRIBE_CALL pinscribe_pyramid_discard(pinscribe_pyramid* pyramid) PINSCRIBE_NOEXCEPT;

/* The pyramid's latest failure for people: "<text>: <path>", "" if none.
   Valid until the pyramid's next call. */
PINSCRIBE_CAPI const char* PINSCRIBE_CALL pinscribe_pyramid_errmsg(
    const pinscribe_pyramid* pyramid) PINSCRIBE_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PINSCRIBE_PYRAMID_H */
