"""write_points and write_pyramid with the command's marks: shapes per category, a row's
icon, heading and photo, time spans, extrude, a first view; local files packed into the
KMZ once, and refused elsewhere."""

import re
import zipfile

import pytest

import pinscribe

ROWS = [
    {"name": "A", "lon": 170, "lat": -10, "kind": "port", "photo": "a.png", "course": 30,
     "opened": "2024", "closed": "2024-06", "alt": 5},
    {"name": "B", "lon": -170, "lat": -20, "kind": "mill", "photo": "b.jpg", "course": None},
    {"name": "C", "lon": 178, "lat": -15, "kind": "port", "photo": "a.png", "closed": "2025"},
]


@pytest.fixture
def photos(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "a.png").write_bytes(b"\x89PNG\r\n\x1a\n\0a")
    (tmp_path / "b.jpg").write_bytes(b"\xff\xd8\xff\0b")
    return tmp_path


def test_the_marks_of_each_row_in_a_kmz_that_carries_its_photos_once(photos):
    assert pinscribe.write_points("m.kmz", ROWS, icon_by="kind", photo_column="photo",
                                  heading_column="course", begin_column="opened",
                                  end_column="closed", extrude=True,
                                  altitude_mode="absolute", look_at=True) == 3
    with zipfile.ZipFile("m.kmz") as z:
        assert z.namelist() == ["doc.kml", "files/a.png", "files/b.jpg"]
        assert z.read("files/a.png") == (photos / "a.png").read_bytes()
        assert z.read("files/b.jpg") == (photos / "b.jpg").read_bytes()
        kml = z.read("doc.kml").decode()
    hrefs = re.findall(r"<Icon><href>([^<]*)</href>", kml)
    assert hrefs[0] == hrefs[2] != hrefs[1]  # one shape per category, the same for each
    assert kml.count('&lt;img src="files/a.png"') == 2
    assert "<TimeSpan><begin>2024</begin><end>2024-06</end></TimeSpan>" in kml
    assert "<TimeSpan><end>2025</end></TimeSpan>" in kml
    assert kml.count("<heading>30</heading>") == 1
    assert kml.count("<extrude>1</extrude>") == 1  # only the point with an altitude
    # Across the antimeridian: the middle of 170..190 at the middle latitude.
    look = re.search(r"<LookAt>\s*<longitude>([^<]*)</longitude>\s*<latitude>([^<]*)<", kml)
    assert abs(abs(float(look.group(1))) - 180) < 1e-9 and float(look.group(2)) == -15


def test_local_files_need_a_kmz_and_a_missing_one_names_its_row(photos):
    with pytest.raises(ValueError, match=r"rows\[0\]: the photo 'a.png' is a local file, "
                                         "which only a KMZ or a pyramid carries"):
        pinscribe.write_points("m.kml", ROWS, photo_column="photo")
    rows = ROWS[:1] + [dict(ROWS[1], photo="gone.jpg")]
    with pytest.raises(ValueError, match=r"rows\[1\]: the photo 'gone.jpg' cannot be read"):
        pinscribe.write_points("m.kmz", rows, photo_column="photo")
    assert not (photos / "m.kml").exists() and not (photos / "m.kmz").exists()
    with pytest.raises(ValueError, match="which only a KMZ or a pyramid carries"):
        pinscribe.write_pyramid("cut.kml", ROWS, photo_column="photo", max_points=2)


@pytest.mark.parametrize("photo, why", [
    ("secret.txt", "is not an image"),
    ("/proc/self/environ", "is not an image"),
])
def test_only_an_image_is_packed(photos, photo, why):
    (photos / "secret.txt").write_text("key=hunter2\n")
    with pytest.raises(ValueError, match=rf"rows\[1\]: the photo '{re.escape(photo)}' cannot be read: {why}"):
        pinscribe.write_points("m.kmz", ROWS[:1] + [dict(ROWS[1], photo=photo)], photo_column="photo")
    assert not (photos / "m.kmz").exists()


def test_names_one_where_case_is_ignored_or_the_legends_are_packed_apart(photos):
    (photos / "A.PNG").write_bytes(b"\x89PNG\r\n\x1a\n\0upper")
    (photos / "legend.png").write_bytes(b"\x89PNG\r\n\x1a\n\0a photo")
    rows = [dict(ROWS[0], photo=p) for p in ("a.png", "A.PNG", "legend.png")]
    pinscribe.write_points("m.kmz", rows, photo_column="photo")
    with zipfile.ZipFile("m.kmz") as z:
        assert sorted(z.namelist()) == ["doc.kml", "files/A-2.PNG", "files/a.png", "files/legend-2.png"]
        assert z.read("files/legend-2.png") == (photos / "legend.png").read_bytes()


def test_a_pyramid_takes_the_marks_and_packs_its_photos_once(photos):
    assert pinscribe.write_pyramid("p.kmz", ROWS, icon_by="kind", heading_column="course",
                                   begin_column="opened", photo_column="photo",
                                   tile_points=1) == 3
    with zipfile.ZipFile("p.kmz") as z:
        names = z.namelist()
        kml = "".join(z.read(n).decode() for n in names if n.endswith(".kml"))
        assert z.read("files/a.png") == (photos / "a.png").read_bytes()
    assert names.count("files/a.png") == 1 and "files/b.jpg" in names
    assert kml.count("shapes/placemark_circle.png") == 2 and "<heading>30</heading>" in kml
    assert "<TimeSpan><begin>2024</begin></TimeSpan>" in kml
    assert 'src="../files/' in kml  # a tile below the root


def test_without_marks_the_document_is_as_before(tmp_path):
    rows = [(1, 2, "a"), (3, 4, "b")]
    pinscribe.write_points(tmp_path / "plain.kml", rows)
    pinscribe.write_points(tmp_path / "box.kml", rows, look_at=(0, 1, 5, 6))
    plain, box = (tmp_path / "plain.kml").read_text(), (tmp_path / "box.kml").read_text()
    assert "LookAt" not in plain and "<Style>" not in plain
    assert "<longitude>2.5</longitude>" in box
    assert re.sub(r"\s*<LookAt>.*</LookAt> *", "", box, flags=re.S) == plain


def test_a_missing_time_in_a_mapping_row_is_left_out_as_in_a_frame(tmp_path):
    """pandas' NaT in a row of mappings: an open end of the span, or no time, as None is."""
    pd = pytest.importorskip("pandas")
    rows = [{"name": "A", "lon": 1, "lat": 2, "opened": pd.Timestamp("2024-05-31T10:00:00"),
             "closed": pd.NaT},
            {"name": "B", "lon": 1, "lat": 2, "opened": pd.NaT, "closed": "2024"},
            {"name": "C", "lon": 1, "lat": 2, "when": pd.NaT}]
    out = tmp_path / "t.kml"
    assert pinscribe.write_points(out, rows, begin_column="opened", end_column="closed") == 3
    kml = out.read_text()
    assert "<TimeSpan><begin>2024-05-31T10:00:00</begin></TimeSpan>" in kml
    assert "<TimeSpan><end>2024</end></TimeSpan>" in kml
    assert kml.count("<Time") == 2 and "NaT" not in kml
