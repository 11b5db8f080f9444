"""pinscribe.dask.write_pyramid on a LocalCluster of worker processes against
pinscribe.write_pyramid on the same rows: the same entries, byte for byte."""

import os
import zipfile

import pytest

np = pytest.importorskip("numpy")
pd = pytest.importorskip("pandas")
dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")

import pinscribe  # noqa: E402
import pinscribe.dask  # noqa: E402


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as c:
        yield c


def table(count: int, seed: int = 5) -> "pd.DataFrame":
    """Cities, a spot many rows share, some over the world; ranks with gaps (NaN)."""
    g = np.random.default_rng(seed)
    centre = g.integers(0, 3, count)
    lon = np.array([2.35, -73.9, 139.7])[centre] + g.normal(0, 0.3, count) * g.random(count)
    lat = np.array([48.85, 40.7, 35.7])[centre] + g.normal(0, 0.2, count) * g.random(count)
    world = g.random(count) < 0.2
    lon[world] = g.uniform(-180, 180, world.sum())
    lat[world] = g.uniform(-90, 90, world.sum())
    spot = g.random(count) < 0.05
    lon[spot], lat[spot] = 10.0001, 53.55
    rank = np.floor(g.random(count) * 1000)
    rank[g.random(count) < 0.1] = np.nan
    return pd.DataFrame({"name": [f"p{i}" for i in range(count)], "lon": lon, "lat": lat,
                         "rank": rank})


def files(root):
    out = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            out[os.path.relpath(path, root)] = open(path, "rb").read()
    return out


def test_a_table_gives_the_same_folder_and_kmz(client, tmp_path):
    frame = table(200_000)
    parts = dd.from_pandas(frame, npartitions=8)
    for kind, options in [("folder", dict(tile_points=100, split_level=4)),
                          ("folder", dict(tile_points=30, split_level=2)),
                          ("kmz", dict(tile_points=100, split_level=3))]:
        split_level = options.pop("split_level")
        suffix = ".kmz" if kind == "kmz" else ""
        whole, split = tmp_path / f"whole{suffix}", tmp_path / f"split{suffix}"
        assert pinscribe.write_pyramid(whole, frame, rank="rank", name="t", **options) == len(frame)
        assert pinscribe.dask.write_pyramid(parts, split, rank="rank", name="t",
                                            split_level=split_level, **options) == len(frame)
        if kind == "kmz":
            a, b = zipfile.ZipFile(whole), zipfile.ZipFile(split)
            assert a.namelist() == b.namelist()
            for entry in a.namelist():
                assert a.read(entry) == b.read(entry), entry
            assert whole.read_bytes() == split.read_bytes()
        else:
            a, b = files(whole), files(split)
            assert len(a) > 100 and sorted(a) == sorted(b)
            assert all(a[k] == b[k] for k in a), [k for k in a if a[k] != b[k]][:3]
        assert not [p for p in os.listdir(tmp_path) if p.endswith(".parts")]


@pytest.mark.parametrize("case", ["no ranks", "no rank given", "one spot"])
def test_edge_tables_give_the_same_entries(client, tmp_path, case):
    frame = table(20_000, seed=9)
    rank = None if case == "no rank given" else "rank"
    if case == "no ranks":
        frame["rank"] = np.nan
    elif case == "one spot":
        frame["lon"], frame["lat"] = -43.2, -22.9
    parts = dd.from_pandas(frame, npartitions=5)
    pinscribe.write_pyramid(tmp_path / "whole.kmz", frame, rank=rank)
    pinscribe.dask.write_pyramid(parts, tmp_path / "split.kmz", rank=rank, split_level=4)
    assert (tmp_path / "whole.kmz").read_bytes() == (tmp_path / "split.kmz").read_bytes()


@pytest.mark.parametrize("case", ["no latitude", "no such column", "infinite longitude",
                                  "latitude past the pole"])
def test_a_bad_row_is_named_by_its_place_in_the_table(client, tmp_path, case):
    """The row write_pyramid names, not its place in its partition; nothing is left."""
    frame = table(3_000, seed=3)
    options = {}
    if case == "no latitude":
        frame.loc[2_500, "lat"] = np.nan
    elif case == "infinite longitude":
        frame.loc[2_600, "lon"] = np.inf
    elif case == "latitude past the pole":
        frame.loc[1_700, "lat"] = 95.0
    else:
        options["lon_column"] = "longitude"
    parts = dd.from_pandas(frame, npartitions=4)
    with pytest.raises(ValueError) as whole:
        pinscribe.write_pyramid(tmp_path / "whole.kmz", frame, rank="rank", **options)
    with pytest.raises(ValueError) as split:
        pinscribe.dask.write_pyramid(parts, tmp_path / "split.kmz", rank="rank", **options)
    assert type(split.value) is type(whole.value)
    assert str(split.value) == str(whole.value).replace("whole.kmz", "split.kmz")
    assert "rows[" in str(split.value)
    assert os.listdir(tmp_path) == []


def test_ranks_that_are_no_numbers_warn_as_write_pyramid_warns(client, tmp_path):
    frame = table(3_000, seed=4)
    frame["rank"] = frame["rank"].astype(object)
    frame.loc[1_900, "rank"] = "12,500"
    frame.loc[2_800, "rank"] = "many"
    parts = dd.from_pandas(frame, npartitions=4)
    with pytest.warns(UserWarning) as whole:
        pinscribe.write_pyramid(tmp_path / "whole.kmz", frame, rank="rank")
    with pytest.warns(UserWarning) as split:
        pinscribe.dask.write_pyramid(parts, tmp_path / "split.kmz", rank="rank")
    assert [str(w.message) for w in split] == [str(w.message) for w in whole]
    assert "rows[1900]" in str(whole[0].message)
    assert (tmp_path / "whole.kmz").read_bytes() == (tmp_path / "split.kmz").read_bytes()


def test_kmz_and_folder_both_are_refused_by_name_before_any_work(tmp_path):
    parts = dd.from_pandas(table(100), npartitions=2)
    with pytest.raises(ValueError, match=r"^kmz=True and folder=True: a pyramid is one KMZ or a folder"):
        pinscribe.dask.write_pyramid(parts, tmp_path / "split.kmz", kmz=True, folder=True)
    assert os.listdir(tmp_path) == []
