"""Every failure is an exception with the library's code and message; none ends the
interpreter. I/O failures are OSError, refused calls ValueError, both pinscribe.Error."""

import contextlib
import math
import os
import re
import subprocess
import sys
import textwrap
from datetime import datetime, timedelta, timezone

import pytest

import pinscribe


@contextlib.contextmanager
def missing_folder(tmp_path):
    yield str(tmp_path / "no such folder" / "sites.kml")


@contextlib.contextmanager
def a_folder(tmp_path):  # stops root too
    yield str(tmp_path)


@contextlib.contextmanager
def held_by_another_writer(tmp_path):
    path = str(tmp_path / "held.kml")
    with pinscribe.open(path, in_place=True):
        yield path


@contextlib.contextmanager
def a_full_disk(tmp_path):
    yield "/dev/full"


@contextlib.contextmanager
def a_pipe_nobody_reads(tmp_path):
    read, write = os.pipe()
    os.close(read)
    try:
        yield f"/dev/fd/{write}"
    finally:
        os.close(write)


@pytest.mark.parametrize("code_name, target", [
    ("INVALID_FILENAME", missing_folder),
    ("ACCESS_DENIED", a_folder),
    ("SHARING_VIOLATION", held_by_another_writer),
    ("DISK_FULL", a_full_disk),
    ("PIPE_CLOSING", a_pipe_nobody_reads),
])
def test_io_failures_are_os_errors_with_the_library_s_code_and_message(
        tmp_path, codes, code_name, target):
    code, text = codes[code_name]
    with target(tmp_path) as path:
        with pytest.raises(OSError) as caught:
            with pinscribe.open(path, name="Doomed", in_place=path.endswith("held.kml"),
                                buffer_size=512) as doc:
                doc.points([(1, 2, "x" * 40)] * 100)
    error = caught.value
    assert isinstance(error, pinscribe.IOFailure) and isinstance(error, pinscribe.Error)
    assert not isinstance(error, ValueError)
    assert (error.code, str(error), error.path, error.filename) == (
        code, f"{text}: {path}", path, path)


def test_a_failed_writer_repeats_its_failure_and_close_reports_it(codes):
    with a_pipe_nobody_reads(None) as path:
        doc = pinscribe.open(path, buffer_size=512)
        with pytest.raises(pinscribe.IOFailure) as first:
            for _ in range(100):
                doc.point(1, 2, "x" * 40)
        assert first.value.code == codes["PIPE_CLOSING"][0]
        for call in [lambda: doc.point(1, 2), lambda: doc.points([(1, 2)]),
                     lambda: doc.folder("F"), doc.close]:
            with pytest.raises(pinscribe.IOFailure) as again:
                call()
            assert (again.value.code, str(again.value)) == (first.value.code, str(first.value))
        assert doc.closed


# (code name, a call the library refuses), before the first point and after it.
BEFORE_POINTS = [
    ("NULL_ARGUMENT", lambda d: d.style(None)),
    ("INVALID_ARGUMENT", lambda d: d.style("1st")),
    ("INVALID_ARGUMENT", lambda d: d.style_map("m", "a b", "ok")),
    ("INVALID_NUMBER", lambda d: d.style("s", scale=-1)),
    ("INVALID_NUMBER", lambda d: d.style("s", label_scale=math.inf)),
    ("FORBIDDEN_CHARACTER", lambda d: d.style("s", icon="http://example.org/\x0b")),
]
AFTER_A_POINT = [
    ("OUT_OF_ORDER", lambda d: d.style("late")),
    ("OUT_OF_ORDER", lambda d: d.style_map("m", "ok", "ok")),
    ("INVALID_UTF8", lambda d: d.point(1, 2, "lone \udc80")),
    ("INVALID_UTF8", lambda d: d.folder("\ud800")),
    ("INVALID_UTF8", lambda d: d.raw("<x>\udc80</x>")),
    ("FORBIDDEN_CHARACTER", lambda d: d.point(1, 2, "bell\x07")),
    ("FORBIDDEN_CHARACTER", lambda d: d.point(1, 2, "nul\0byte")),
    ("FORBIDDEN_CHARACTER", lambda d: d.point(1, 2, data={"k": "\ufffe"})),
    ("INVALID_NUMBER", lambda d: d.point(math.nan, 2)),
    ("INVALID_NUMBER", lambda d: d.point(1, -math.inf)),
    ("INVALID_NUMBER", lambda d: d.point(1, 2, altitude=math.nan)),
    ("COORDINATE_RANGE", lambda d: d.point(-180.000001, 2)),
    ("COORDINATE_RANGE", lambda d: d.point(1, 90.5)),
    ("INVALID_TIME", lambda d: d.point(1, 2, when="yesterday")),
    ("INVALID_TIME", lambda d: d.point(1, 2, when="2024-13")),
    ("INVALID_TIME", lambda d: d.point(
        1, 2, when=datetime(2024, 1, 1, tzinfo=timezone(timedelta(seconds=30))))),
    ("TIME_SPAN_ORDER", lambda d: d.point(1, 2, begin="2025-03", end="2024")),
    ("TIME_SPAN_ORDER", lambda d: d.point(
        1, 2, begin=datetime(2024, 1, 1, 10, tzinfo=timezone.utc),
        end=datetime(2024, 1, 1, 11, tzinfo=timezone(timedelta(hours=2))))),
    ("INVALID_ARGUMENT", lambda d: d.point(1, 2, data={"": "no name"})),
    ("NULL_ARGUMENT", lambda d: d.point(1, 2, data=[(None, "v")])),
]


def test_misuse_is_refused_and_the_document_carries_on_without_it(tmp_path, codes):
    path = str(tmp_path / "carry.kml")

    def refuse(doc, cases):
        for code_name, call in cases:
            code, text = codes[code_name]
            with pytest.raises(ValueError) as caught:
                call(doc)
            error = caught.value
            assert isinstance(error, pinscribe.MisuseError) and not isinstance(error, OSError)
            assert (error.code, str(error), error.path) == (code, f"{text}: {path}", path), \
                code_name

    with pinscribe.open(path, name="Carry on") as doc:
        refuse(doc, BEFORE_POINTS)
        doc.style("ok")
        doc.point(1, 2, "first")
        refuse(doc, AFTER_A_POINT)
        with doc.folder("last"):
            doc.point(3, 4, "last")
    with pinscribe.open(tmp_path / "expected.kml", name="Carry on") as doc:
        doc.style("ok")
        doc.point(1, 2, "first")
        with doc.folder("last"):
            doc.point(3, 4, "last")
    assert (tmp_path / "carry.kml").read_bytes() == (tmp_path / "expected.kml").read_bytes()


@pytest.mark.parametrize("bad, code_name", [
    (("nan", 5, "bad"), "INVALID_NUMBER"),
    ((13.4, -565.46, "latitude past the pole"), "COORDINATE_RANGE"),
    ((5, 5, "nul\0inside"), "FORBIDDEN_CHARACTER"),
    ({"lon": 5, "lat": 5, "when": "soon"}, "INVALID_TIME"),
    ({"lon": 5, "lat": 5, "": "a column without a name"}, "INVALID_ARGUMENT"),
])
@pytest.mark.parametrize("batch_size", [1, 2, 3, 1024])
def test_a_refused_row_ends_the_call_after_the_rows_before_it(
        tmp_path, codes, bad, code_name, batch_size):
    path = str(tmp_path / "rows.kml")
    rows = [(1, 2, "a"), {"lon": 3, "lat": 4, "name": "b"}, bad, (6, 7, "never")]
    with pinscribe.open(path) as doc:
        with pytest.raises(pinscribe.MisuseError) as caught:
            doc.points(rows, batch_size=batch_size)
    code, text = codes[code_name]
    assert (caught.value.code, caught.value.row) == (code, 2)
    assert str(caught.value) == f"{text}: {path} (rows[2])"
    written = re.findall(r"<name>(\w+)</name>", (tmp_path / "rows.kml").read_text())
    assert written == ["a", "b"]


class Line:
    __geo_interface__ = {"type": "LineString", "coordinates": [[1, 2], [3, 4]]}


@pytest.mark.parametrize("row, error, words", [
    ("1,2", TypeError, "rows[2]: a row is a (lon, lat[, name]) tuple"),
    ((1,), TypeError, "rows[2]: a tuple row is (lon, lat) or (lon, lat, name), not 1 items"),
    ((1, 2, "n", "extra"), TypeError, "not 4 items"),
    ({"name": "nowhere"}, ValueError, "rows[2]: no longitude"),
    ({"lon": 1, "name": "nowhere"}, ValueError, "rows[2]: no latitude"),
    ({"lon": "east", "lat": 1}, ValueError, "rows[2]: the longitude 'east' is not a number"),
    ({"lon": 1, "lat": 2, "alt": "high"}, ValueError, "the altitude 'high' is not a number"),
    ({"lon": 1, "X": 2, "lat": 3}, ValueError, "rows[2]: 'lon' and 'X' are the same column"),
    (Line(), ValueError, "rows[2]: a LineString geometry is not a point"),
    ({"lon": 1, "lat": 2, "name": b"bytes"}, TypeError, "rows[2]: text is str, not bytes"),
])
def test_rows_python_cannot_read_are_named_and_the_rows_before_written(
        tmp_path, row, error, words):
    with pinscribe.open(tmp_path / "rows.kml") as doc:
        with pytest.raises(error, match=re.escape(words)) as caught:
            doc.points([(0, 0, "a"), (1, 1, "b"), row, (5, 5, "never")])
        assert not isinstance(caught.value, pinscribe.Error)
        doc.point(9, 9, "after")
    written = re.findall(r"<name>(\w+)</name>", (tmp_path / "rows.kml").read_text())
    assert written == ["a", "b", "after"]


@pytest.mark.parametrize("call, error", [
    (lambda d: d.style("s", color="red"), ValueError),
    (lambda d: d.style("s", color="#12345"), ValueError),
    (lambda d: d.style("s", label_color=2**32), ValueError),
    (lambda d: d.style("s", color=-1), ValueError),
    (lambda d: d.point(1, 2, altitude=5, altitude_mode="floating"), ValueError),
    (lambda d: d.points([(1, 2)], altitude_mode="absolute "), ValueError),
    (lambda d: d.point("east", 2), ValueError),
    (lambda d: d.point(None, 2), TypeError),
    (lambda d: d.point(1, 2, name=b"bytes"), TypeError),
    (lambda d: d.raw("a\0b"), ValueError),
])
def test_arguments_python_cannot_convert(tmp_path, call, error):
    with pinscribe.open(tmp_path / "args.kml") as doc:
        with pytest.raises(error):
            call(doc)
    assert "Placemark" not in (tmp_path / "args.kml").read_text()


def test_a_path_with_a_nul_is_refused_before_anything_is_made(tmp_path):
    with pytest.raises(ValueError, match="null"):
        pinscribe.open(str(tmp_path / "a\0b.kml"))
    assert os.listdir(tmp_path) == []


def test_a_closed_document_refuses_calls(tmp_path, codes):
    path = str(tmp_path / "done.kml")
    doc = pinscribe.open(path)
    doc.close()
    code, text = codes["NULL_ARGUMENT"]
    for call in [lambda: doc.point(1, 2), lambda: doc.points([(1, 2)]), lambda: doc.style("s"),
                 lambda: doc.folder()]:
        with pytest.raises(pinscribe.MisuseError) as caught:
            call()
        assert caught.value.code == code
        assert str(caught.value).startswith(f"{text}: {path} (the document is closed)")


def test_the_interpreter_outlives_a_failure_the_system_signals(tmp_path, codes):
    """Past the file size limit the system sends SIGXFSZ, on a pipe with no reader
    SIGPIPE; Python ignores both, so the library's write fails with a code instead."""
    script = textwrap.dedent("""
        import os, resource, pinscribe
        with open("earlier.kml", "wb") as f:
            f.write(b"earlier")
        resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))
        try:
            with pinscribe.open("earlier.kml", name="Too big") as doc:
                doc.points((i / 100, i / 200, "P%d" % i) for i in range(10000))
        except OSError as e:
            print(e.code, e)
        r, w = os.pipe()
        os.close(r)
        try:
            with pinscribe.open("/dev/fd/%d" % w) as doc:
                doc.points([(1, 2)] * 1000)
        except pinscribe.Error as e:
            print(e.code, str(e).replace("/%d" % w, "/W"))
        print(open("earlier.kml", "rb").read().decode(), sorted(os.listdir(".")))
    """)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(pinscribe.__path__[0]))
    run = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=env,
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    size, pipe = codes["SIZE_LIMIT"], codes["PIPE_CLOSING"]
    assert run.stdout.splitlines() == [
        f"{size[0]} {size[1]}: earlier.kml", f"{pipe[0]} {pipe[1]}: /dev/fd/W",
        "earlier ['earlier.kml']"]


def test_codes_name_every_code_of_errors_inc_and_the_library_knows_each(codes):
    named = {name: value for name, value in vars(pinscribe.codes).items() if name.isupper()}
    assert named == {"OK": 0, **{name: code for name, (code, _) in codes.items()}}
    unknown = pinscribe._native.lib.pinscribe_strerror(12345)
    for name, (code, text) in codes.items():
        assert pinscribe._native.lib.pinscribe_strerror(code).decode() == text != unknown, name


def test_a_read_only_target_is_refused_and_kept(tmp_path, codes):
    # Root writes any file: the check runs in a child without that power.
    target = tmp_path / "ro.kml"
    target.write_bytes(b"earlier")
    target.chmod(0o444)
    script = textwrap.dedent(f"""
        import pinscribe
        try:
            pinscribe.write_points({str(target)!r}, [(1, 2)])
        except pinscribe.Error as error:
            raise SystemExit(error.code)
        """)
    command = [sys.executable, "-c", script]
    if os.geteuid() == 0:
        drop = "-dac_override,-dac_read_search"
        command = ["setpriv", f"--inh-caps={drop}", f"--bounding-set={drop}", "--"] + command
    env = dict(os.environ, PYTHONPATH=str(pinscribe.__path__[0] + "/.."))
    result = subprocess.run(command, env=env, capture_output=True, text=True)
    assert result.returncode == codes["ACCESS_DENIED"][0], result.stderr
    assert target.read_bytes() == b"earlier"
    assert os.listdir(tmp_path) == ["ro.kml"]
