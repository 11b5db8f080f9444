#!/usr/bin/python3
"""A reader of regionated pyramids, as a Region-aware client reads them, to check one.

    simulate_reader.py PYRAMID [--rows N] [--tile-points K] [--world-limit M]
                       [--folder-limit F] [--bfs-out FILE] [--ranked]

PYRAMID is a folder holding doc.kml or a .kmz (read with zipfile). The rows are named
r0 .. r<N-1>. Views look straight down, 800 by 600 pixels, at a scale in metres per
pixel; a Region is active when its box meets the view and its projected size (the
square root of its area in pixels) lies in [minLodPixels, maxLodPixels), -1 being no
upper bound. A file is loaded when the Region of the NetworkLink to it is active, and its
placemarks are drawn when its container's Region is active too.

Checks, each failure printed, exit status 1 if any:
- every file parses, every href resolves relative to the file that holds it and stays
  inside the pyramid, every file of the pyramid is reached from doc.kml, every style a
  placemark names is in its own file;
- with --folder-limit, no folder holds more than F entries (files and folders; in a KMZ,
  the folders its entries' names make);
- every row is in exactly one tile, and inside its tile's Region;
- a NetworkLink's Region is the Region of the file it links; children nest in parents;
- a tile spreads its rows over a grid of 4**g cells (g the most levels with 4**g <= K):
  a tile with children holds at most K rows, and if fewer, no row below it lies in a
  cell where it holds none (it would have taken it); a tile takes a quarter more than K
  at most where the rows left are few, and more than that only at the deepest level or
  when its rows are all on one spot (one cell of the finest level,
  2**-30 of the world);
- with --ranked (each row's ExtendedData "rank"), in each cell of a tile's grid its best
  row there outranks every row below it in that cell;
- the world view draws at most --world-limit placemarks;
- with --spread, at the world view no one-degree cell holds more than a tenth of the
  placemarks drawn, and with --ranked too, each one-degree cell in view that holds a
  hundredth of the rows has its highest-ranked row drawn;
- zoomed in to street level over each row, every row in view is drawn.
--bfs-out writes the rows level by level, each as its depth and name, one a line (with
--ranked, each level's in rank order)."""
import argparse
import math
import os
import posixpath
import sys
import xml.etree.ElementTree as ET
import zipfile

NS = "{http://www.opengis.net/kml/2.2}"
WIDTH, HEIGHT = 800, 600
M_PER_DEG_LAT = 110574.0
M_PER_DEG_LON = 111320.0
SPOT = (360.0 / 2 ** 30, 180.0 / 2 ** 30)  # the finest cell, in degrees

errors = []


def fail(text):
    if len(errors) < 40:
        print(text, file=sys.stderr)
    errors.append(text)


class Source:
    def __init__(self, path):
        self.zip = zipfile.ZipFile(path) if zipfile.is_zipfile(path) else None
        self.root = path

    def names(self):
        """Every file, by its path inside the pyramid."""
        if self.zip is not None:
            return [n for n in self.zip.namelist() if not n.endswith("/")]
        return [posixpath.relpath(posixpath.join(folder, f), self.root)
                for folder, _, files in os.walk(self.root) for f in files]

    def folders(self):
        """The entries of each folder, by the folder's path inside the pyramid."""
        held = {}
        for name in self.names():
            parts = name.split("/")
            for depth in range(len(parts)):
                held.setdefault("/".join(parts[:depth]), set()).add(parts[depth])
        return held

    def read(self, name):
        if self.zip is not None:
            return self.zip.read(name)
        with open(posixpath.join(self.root, name), "rb") as f:
            return f.read()


def region_of(element):
    r = element.find(NS + "Region")
    if r is None:
        return None
    box = r.find(NS + "LatLonAltBox")
    lod = r.find(NS + "Lod")
    get = lambda e, tag: float(e.find(NS + tag).text)
    return (get(box, "north"), get(box, "south"), get(box, "east"), get(box, "west"),
            get(lod, "minLodPixels"), get(lod, "maxLodPixels"))


class Tile:
    def __init__(self, name, region, rows, links):
        self.name, self.region, self.rows, self.links = name, region, rows, links


def placemarks(container):
    for child in container:
        if child.tag == NS + "Placemark":
            yield child
        elif child.tag == NS + "Folder" and child.find(NS + "Region") is None:
            yield from placemarks(child)


def load(source, name):
    doc = ET.fromstring(source.read(name)).find(NS + "Document")
    folders = [f for f in doc.findall(NS + "Folder") if f.find(NS + "Region") is not None]
    if len(folders) != 1:
        fail("%s: %d containers with a Region, expected one" % (name, len(folders)))
        return Tile(name, None, [], [])
    styles = {e.get("id") for e in doc if e.tag in (NS + "Style", NS + "StyleMap")}
    rows = []
    for p in placemarks(folders[0]):
        url = p.findtext(NS + "styleUrl")
        if url is not None and url.startswith("#") and url[1:] not in styles:
            fail("%s: style %s of %s is not in the file" % (name, url, p.findtext(NS + "name")))
        lon, lat = map(float, p.find(NS + "Point/" + NS + "coordinates").text.split(",")[:2])
        rank = None
        for d in p.iter(NS + "Data"):
            if d.get("name") == "rank":
                rank = float(d.find(NS + "value").text)
        rows.append((p.find(NS + "name").text, lon, lat, rank))
    links = []
    for link in doc.findall(NS + "NetworkLink"):
        href = link.find(NS + "Link/" + NS + "href").text
        mode = link.find(NS + "Link/" + NS + "viewRefreshMode").text
        if mode != "onRegion":
            fail("%s: link to %s refreshes %s" % (name, href, mode))
        target = posixpath.normpath(posixpath.join(posixpath.dirname(name), href))
        if href.startswith("/") or "://" in href or target.startswith(".."):
            fail("%s: the link %s leaves the pyramid" % (name, href))
        links.append((target, region_of(link)))
    return Tile(name, region_of(folders[0]), rows, links)


def bounds(rows):
    """(west, east, south, north) of the rows; an empty extent for none."""
    if not rows:
        return (math.inf, -math.inf, math.inf, -math.inf)
    return (min(r[1] for r in rows), max(r[1] for r in rows),
            min(r[2] for r in rows), max(r[2] for r in rows))


def one_spot_span(extent):
    # printed to 1e-8 degree, rows of one cell of the finest level lie within its size
    west, east, south, north = extent
    return east - west <= SPOT[0] + 2e-8 and north - south <= SPOT[1] + 2e-8


def one_spot(rows):
    return one_spot_span(bounds(rows))


def size_pixels(region, metres_per_pixel):
    north, south, east, west = region[:4]
    middle = math.radians((north + south) / 2)
    width = (east - west) * M_PER_DEG_LON * math.cos(middle)
    height = (north - south) * M_PER_DEG_LAT
    return math.sqrt(max(width * height, 0.0)) / metres_per_pixel


def view_box(lon, lat, metres_per_pixel):
    half_lat = HEIGHT * metres_per_pixel / 2 / M_PER_DEG_LAT
    half_lon = WIDTH * metres_per_pixel / 2 / (M_PER_DEG_LON * max(math.cos(math.radians(lat)), 1e-6))
    return (min(90, lat + half_lat), max(-90, lat - half_lat), lon + half_lon, lon - half_lon)


def meets(region, view):
    north, south, east, west = region[:4]
    vn, vs, ve, vw = view
    if south > vn or north < vs:
        return False
    if ve - vw >= 360:
        return True
    # the view may cross the antimeridian: try it shifted by a turn either way
    return any(west <= ve + s and east >= vw + s for s in (-360, 0, 360))


def active(region, view, metres_per_pixel):
    if region is None or not meets(region, view):
        return False
    pixels = size_pixels(region, metres_per_pixel)
    low, high = region[4], region[5]
    return pixels >= low and (high < 0 or pixels < high)


def inside(lon, lat, view):
    vn, vs, ve, vw = view
    return vs <= lat <= vn and any(vw <= lon + s <= ve for s in (-360, 0, 360))


def drawn(tiles, lon, lat, metres_per_pixel):
    view = view_box(lon, lat, metres_per_pixel)
    seen, stack = [], ["doc.kml"]
    while stack:
        tile = tiles[stack.pop()]
        if active(tile.region, view, metres_per_pixel):
            seen.extend(r for r in tile.rows if inside(r[1], r[2], view))
        for target, region in tile.links:
            if active(region, view, metres_per_pixel):
                stack.append(target)
    return view, seen


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pyramid")
    parser.add_argument("--rows", type=int, required=True,
                        help="rows r0 .. r<N-1>; with --any-names, only their number")
    parser.add_argument("--any-names", action="store_true")
    parser.add_argument("--tile-points", type=int, default=100)
    parser.add_argument("--max-depth", type=int, default=20)
    parser.add_argument("--world-limit", type=int, default=0)
    parser.add_argument("--folder-limit", type=int, default=0)
    parser.add_argument("--street", type=float, default=0.25, help="metres per pixel")
    parser.add_argument("--ranked", action="store_true")
    parser.add_argument("--spread", action="store_true")
    parser.add_argument("--bfs-out")
    args = parser.parse_args()

    source = Source(args.pyramid)
    tiles, order, queue = {}, [], ["doc.kml"]
    while queue:  # breadth-first, in the order of the links
        name = queue.pop(0)
        if name in tiles:
            fail("%s is linked twice" % name)
            continue
        try:
            tiles[name] = load(source, name)
        except (KeyError, OSError) as e:
            fail("%s does not resolve: %s" % (name, e))
            continue
        order.append(name)
        queue.extend(t for t, _ in tiles[name].links)
    unreached = sorted(set(source.names()) - set(tiles))
    if unreached:
        fail("%d files are not reached from doc.kml, for instance %s" % (len(unreached), unreached[:3]))
    folders = source.folders()
    print("fullest folder: %d entries" % max(len(e) for e in folders.values()))
    if args.folder_limit:
        for folder, entries in sorted(folders.items()):
            if len(entries) > args.folder_limit:
                fail("the folder %r holds %d entries, more than %d"
                     % (folder or ".", len(entries), args.folder_limit))

    levels = 1
    while levels < 10 and 4 ** (levels + 1) <= args.tile_points:
        levels += 1

    def cell_of(name, row):  # the row's cell of the tile's grid; None on a cell's edge
        depth = min(depth_of[name] + levels, 30)
        cells = 2.0 ** depth
        place = []
        for offset, span in ((row[1] + 180.0, 360.0), (row[2] + 90.0, 180.0)):
            x = offset / span * cells
            if abs(x - round(x)) * span / cells < 1e-8 and 0 < round(x) < cells:
                return None  # the written coordinate is rounded: either side may be right
            place.append(min(math.floor(x), cells - 1))
        return tuple(place)

    depth_of = {"doc.kml": 0}
    where = {}
    for name in order:
        tile = tiles[name]
        for row in tile.rows:
            if row[0] in where:
                fail("%s is in %s and %s" % (row[0], where[row[0]], name))
            where[row[0]] = name
            north, south, east, west = tile.region[:4]
            if not (south <= row[2] <= north and west <= row[1] <= east):
                fail("%s at %r,%r is outside its tile %s" % (row[0], row[1], row[2], name))
        for target, region in tile.links:
            depth_of[target] = depth_of[name] + 1
            child = tiles.get(target)
            if child is None:
                continue
            if region != child.region:
                fail("the link to %s has Region %r, the file %r" % (target, region, child.region))
            pn, ps, pe, pw = tile.region[:4]
            cn, cs, ce, cw = region[:4]
            if not (ps <= cs and cn <= pn and pw <= cw and ce <= pe):
                fail("%s does not nest in %s" % (target, name))
        whole = args.tile_points + args.tile_points // 4
        if tile.links and len(tile.rows) > whole:
            fail("%s has children and %d rows" % (name, len(tile.rows)))
        if (len(tile.rows) > whole and depth_of[name] != args.max_depth
                and not one_spot(tile.rows)):
            fail("%s holds %d rows on several spots above the deepest level"
                 % (name, len(tile.rows)))

    expected = {"r%d" % i for i in range(args.rows)}
    if args.any_names:
        expected = set(where) if len(where) == args.rows else set()
    missing = expected - set(where)
    extra = set(where) - expected
    if missing:
        fail("%d rows in no tile, for instance %s" % (len(missing), sorted(missing)[:5]))
    if extra:
        fail("unexpected rows %s" % sorted(extra)[:5])

    below = {}

    def rows_below(name):  # every row of the tiles under a tile
        if name not in below:
            below[name] = [r for t, _ in tiles[name].links if t in tiles
                           for r in tiles[t].rows + rows_below(t)]
        return below[name]

    for name in order:
        tile = tiles[name]
        if not tile.links or depth_of[name] >= args.max_depth:
            continue
        best = {}
        for row in tile.rows:
            c = cell_of(name, row)
            best[c] = max(best.get(c, -math.inf), row[3] if args.ranked else 0)
        for row in rows_below(name):
            c = cell_of(name, row)
            if c is None:
                continue
            if c not in best and len(tile.rows) < args.tile_points:
                fail("%s holds %d rows, none in the cell of %s below it"
                     % (name, len(tile.rows), row[0]))
            elif args.ranked and c in best and row[3] > best[c]:
                fail("%s holds rank %r in the cell of %s below it, of rank %r"
                     % (name, best[c], row[0], row[3]))

    world_view, world_rows = drawn(tiles, 0, 0, 50000)
    world = len(world_rows)
    print("world view: %d placemarks drawn" % world)
    if args.world_limit and world > args.world_limit:
        fail("the world view draws %d placemarks, more than %d" % (world, args.world_limit))
    degree = lambda r: (math.floor(r[1]), math.floor(r[2]))
    per_degree = {}
    for row in world_rows:
        per_degree[degree(row)] = per_degree.get(degree(row), 0) + 1
    if args.spread and max(per_degree.values(), default=0) > world / 10:
        fail("at the world view one degree holds %d of the %d placemarks drawn"
             % (max(per_degree.values()), world))
    if args.spread and args.ranked:
        every = [r for name in order for r in tiles[name].rows]
        top = {}
        for row in every:
            d = degree(row)
            if d not in top or row[3] > top[d][3]:
                top[d] = row
        count = {}
        for row in every:
            count[degree(row)] = count.get(degree(row), 0) + 1
        shown = {r[0] for r in world_rows}
        for d, row in sorted(top.items()):
            if (count[d] * 100 >= len(every) and row[0] not in shown
                    and inside(row[1], row[2], world_view)):
                fail("the world view misses %s, the best of the %d rows at %r"
                     % (row[0], count[d], d))

    spots = {}
    for name in order:
        for row in tiles[name].rows:
            spots.setdefault((row[1], row[2]), []).append(row[0])
    cell = 0.02  # degrees: spots bucketed, so that each view looks at its neighbours only
    buckets = {}
    for spot in spots:
        buckets.setdefault((math.floor(spot[0] / cell), math.floor(spot[1] / cell)), []).append(spot)
    misses = 0
    for (lon, lat) in spots:
        view, seen = drawn(tiles, lon, lat, args.street)
        names = {r[0] for r in seen}
        vn, vs, ve, vw = view
        columns = range(math.floor(vw / cell), math.floor(ve / cell) + 1)
        rows = range(math.floor(vs / cell), math.floor(vn / cell) + 1)
        if len(columns) * len(rows) > 2500:
            want = [s for s in spots if inside(s[0], s[1], view)]
        else:
            want = [s for c in columns for r in rows for s in buckets.get((c, r), ())
                    if inside(s[0], s[1], view)]
        for spot in want:
            lost = [n for n in spots[spot] if n not in names]
            if lost:
                misses += 1
                if misses <= 5:
                    fail("zoomed in at %r,%r, %d rows at %r are not drawn (%s)"
                         % (lon, lat, len(lost), spot, lost[:3]))
    print("street views: %d spots, %d with rows not drawn" % (len(spots), misses))
    if misses:
        fail("%d street views miss rows" % misses)
    if args.bfs_out:
        with open(args.bfs_out, "w") as f:
            levels = {}
            for name in order:
                levels.setdefault(depth_of[name], []).extend(tiles[name].rows)
            for depth in sorted(levels):
                rows = levels[depth]
                if args.ranked:  # a level's rows in rank order, ties in the order added
                    rows = sorted(rows, key=lambda r: (-r[3], int(r[0][1:])))
                for row in rows:
                    f.write("%d %s\n" % (depth, row[0]))
    print("%d tiles, %d rows" % (len(order), len(where)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
