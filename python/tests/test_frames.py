"""pandas DataFrames as rows: read in chunks of batch_size, every row once, in order;
column names that would lose or misname a column refused."""

import re

import pytest

import pinscribe

pd = pytest.importorskip("pandas")


def names_in(path):
    return re.findall(r"<name>([^<]*)</name>", path.read_text())


@pytest.mark.parametrize("batch_size", [1, 3, 4, 10, 11])
def test_a_frame_across_batches_is_written_row_for_row(tmp_path, batch_size):
    count = 10
    frame = pd.DataFrame({"name": [f"p{i}" for i in range(count)],
                          "lon": [i + 0.5 for i in range(count)],
                          "lat": [-i for i in range(count)],
                          "kind": [f"k{i % 3}" for i in range(count)]})
    with pinscribe.open(tmp_path / "frame.kml") as doc:
        assert doc.points(frame, batch_size=batch_size) == count
    with pinscribe.open(tmp_path / "expected.kml") as doc:
        for i in range(count):
            doc.point(i + 0.5, -i, f"p{i}", data={"kind": f"k{i % 3}"})
    assert (tmp_path / "frame.kml").read_bytes() == (tmp_path / "expected.kml").read_bytes()


@pytest.mark.parametrize("bad, error", [
    ({"lon": "east", "lat": 1.0, "name": "bad"}, ValueError),          # refused by Python
    ({"lon": 1.0, "lat": 2.0, "name": "bad", "when": "soon"}, pinscribe.MisuseError),
])
def test_errors_past_the_first_batch_name_the_row_of_the_whole_input(tmp_path, bad, error):
    rows = [{"lon": 1.0, "lat": 2.0, "name": f"p{i}"} for i in range(1500)]
    rows.append(bad)
    rows.append({"lon": 1.0, "lat": 2.0, "name": "never"})
    path = tmp_path / "rows.kml"
    with pinscribe.open(path) as doc:
        with pytest.raises(error, match=re.escape("rows[1500]")) as caught:
            doc.points(rows, batch_size=64)
    if error is pinscribe.MisuseError:
        assert caught.value.row == 1500
    written = names_in(path)
    assert len(written) == 1500 and written[-1] == "p1499"


@pytest.mark.parametrize("columns, error, words", [
    (["lon", "lat", "lon"], ValueError, "columns 'lon' and 'lon' are both named 'lon'"),
    (["lon", "lat", 0, "0"], ValueError, "columns 0 and '0' are both named '0'"),
    (["lon", "lat", b"k"], TypeError, "column b'k' is named by bytes"),
])
def test_frame_columns_that_would_be_merged_or_misnamed_are_refused(
        tmp_path, columns, error, words):
    frame = pd.DataFrame([[1.0, 2.0] + ["x"] * (len(columns) - 2)], columns=columns)
    with pytest.raises(error, match=re.escape(words)):
        pinscribe.write_points(tmp_path / "frame.kml", frame)
    assert not (tmp_path / "frame.kml").exists()
