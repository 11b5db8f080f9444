"""The header names each part of a point is found by, as the command finds them:
compared folded, as _rows.fold_header_name folds them. Written from cli/table/columns.inc by
scripts/gen-columns.py: change that list, not this file, and run the script."""

# A part's column is the one whose name is among these; the parts in the order they
# are looked for.
NAMES = {
    "name": ("name", "title", "label"),
    "longitude": ("lon", "lng", "long", "longitude", "x", "decimalLongitude"),
    "latitude": ("lat", "latitude", "y", "decimalLatitude"),
    "style": ("style",),
    "colour": ("colour", "color"),
    "description": ("description", "desc"),
    "altitude": ("altitude", "alt", "elevation", "ele"),
    "time": ("time", "timestamp", "when"),
    "id": ("id",),
    "position": ("coordinates", "position", "location", "latlon", "coords", "wkt", "geometry", "the_geom", "geom"),
    "date": ("date",),
}

# Looked for only where none of the part's NAMES is there.
ELSE_NAMES = {
    "name": ("city", "station", "place", "site", "locality"),
    "time": ("date",),
}

# Dropped from the end of a name: they say the unit or form of its values.
UNIT_WORDS = ("deg", "degs", "degree", "degrees", "dd", "dec", "decimal", "wgs84")
