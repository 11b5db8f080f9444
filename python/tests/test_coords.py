"""Coordinates as text: the library's readers through the binding, and rows that hold
coordinate text writing the very bytes of the same rows in decimal degrees."""

import pytest

import pinscribe

BERLIN = (13.405, 52.52)


@pytest.mark.parametrize("text, place", [
    ("40°26′46″N 79°58′56″W", (-79.98222222222, 40.44611111111)),
    ("52.52 13.405", BERLIN),                       # a bare pair: latitude first
    ("27.883333 -0.283333", (-0.283333, 27.883333)),
    ("13°24'18\"E 52°31'12\"N", BERLIN),            # letters put longitude first
    ("+523112+0132418/", BERLIN),
    ("POINT (13.405 52.52)", BERLIN),               # WKT: longitude first
])
def test_parse_position_reads_each_form_as_lon_lat(text, place):
    got = pinscribe.parse_position(text)
    assert len(got) == 2
    assert got == pytest.approx(place, abs=1e-9)


@pytest.mark.parametrize("text, place", [
    ("+27.5916+086.5640+8850CRS_WGS_84/", (86.564, 27.5916, 8850)),
    ("POINT Z (13.405 52.52 34)", (13.405, 52.52, 34)),
])
def test_an_altitude_in_the_text_is_a_third_value(text, place):
    assert pinscribe.parse_position(text) == pytest.approx(place, abs=1e-9)


@pytest.mark.parametrize("text, axis, degrees", [
    ("52°31'12\"N", pinscribe.LATITUDE, 52.52),
    ("W 0.1278", pinscribe.LONGITUDE, -0.1278),
    ("-0°7'40\"", pinscribe.LONGITUDE, -0.12777777778),
])
def test_parse_angle(text, axis, degrees):
    assert pinscribe.parse_angle(text, axis) == pytest.approx(degrees, abs=1e-9)


@pytest.mark.parametrize("call, code", [
    (lambda: pinscribe.parse_position("52 31 13 24"), "AMBIGUOUS"),
    (lambda: pinscribe.parse_position("POINT (1 2"), "WKT_SYNTAX"),
    (lambda: pinscribe.parse_angle("52.52E", pinscribe.LATITUDE), "ANGLE_OTHER_AXIS"),
    (lambda: pinscribe.parse_angle("52°61'N", pinscribe.LATITUDE), "ANGLE_MINUTES"),
])
def test_refusals_carry_the_library_s_code_and_text(codes, call, code):
    with pytest.raises(pinscribe.MisuseError) as caught:
        call()
    assert caught.value.code == codes[code][0]
    assert codes[code][1] in str(caught.value)


def test_text_that_is_not_str_or_holds_a_nul_is_refused_before_the_library():
    with pytest.raises(TypeError):
        pinscribe.parse_position(b"52.52 13.405")
    with pytest.raises(ValueError, match="NUL"):
        pinscribe.parse_position("52.52\0 13.405")  # would read as 52.52 alone


def test_rows_with_coordinate_text_write_what_decimal_rows_write(tmp_path):
    texts = [
        ("13°24'18\"E", "52°31'12\"N", "tuple"),
        {"name": "mapping", "lat": "N 52.52", "lon": "W 0.1278"},
        {"name": "iso", "Coordinates": "+523112+0132418/", "kind": "kept"},
        {"name": "wkt", "position": "POINT Z (13.405 52.52 34)"},
        {"name": "own altitude", "latlon": "POINT Z (1 2 3)", "alt": 7},
        {"name": "street", "location": "Main Street", "lat": 1, "lon": 2},
    ]
    decimals = [
        (13.405, 52.52, "tuple"),
        {"name": "mapping", "lat": 52.52, "lon": -0.1278},
        {"name": "iso", "lon": 13.405, "lat": 52.52, "kind": "kept"},
        {"name": "wkt", "lon": 13.405, "lat": 52.52, "alt": 34},
        {"name": "own altitude", "lon": 1, "lat": 2, "alt": 7},
        {"name": "street", "location": "Main Street", "lat": 1, "lon": 2},
    ]
    pinscribe.write_points(tmp_path / "texts.kml", texts, name="N")
    pinscribe.write_points(tmp_path / "decimals.kml", decimals, name="N")
    written = (tmp_path / "texts.kml").read_text(encoding="utf-8")
    assert written == (tmp_path / "decimals.kml").read_text(encoding="utf-8")
    assert '<Data name="location"><value>Main Street</value></Data>' in written


def test_point_takes_angle_text_as_rows_do(tmp_path):
    with pinscribe.open(tmp_path / "text.kml", name="P") as doc:
        doc.point("13°24'18\"E", "N 52.52", "Berlin")
    with pinscribe.open(tmp_path / "decimal.kml", name="P") as doc:
        doc.point(13.405, 52.52, "Berlin")
    assert (tmp_path / "text.kml").read_bytes() == (tmp_path / "decimal.kml").read_bytes()
    with pytest.raises(pinscribe.MisuseError, match="a letter of the other axis"):
        with pinscribe.open(tmp_path / "bad.kml") as doc:
            doc.point(1, "52.52E")


@pytest.mark.parametrize("row, words", [
    ({"lat": "52.52E", "lon": 1},
     "rows[1]: the latitude '52.52E' is not a number or a latitude in another form: "
     "a letter of the other axis"),
    ({"coords": "52 31 13 24"}, "rows[1]: '52 31 13 24' is not a position: ambiguous"),
])
def test_a_row_whose_text_cannot_be_read_is_named(tmp_path, row, words):
    with pytest.raises(ValueError) as caught:
        pinscribe.write_points(tmp_path / "bad.kml", [(1, 2), row])
    assert str(caught.value).startswith(words)
