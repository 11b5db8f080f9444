"""Writers in threads: ctypes lets go of the GIL during each call, so the library runs
in several threads at once, each on its own writer; one document shared by threads is
used by one at a time."""

import xml.etree.ElementTree as ET
import zipfile
from concurrent.futures import ThreadPoolExecutor

import pytest

import pinscribe
from golden_document import write_golden

THREADS = 8


def test_threads_each_with_their_own_writer(tmp_path, golden, codes):
    def work(t):
        for i in range(4):
            write_golden(tmp_path / f"golden-{t}-{i}.{'kmz' if i % 2 else 'kml'}")
        with pinscribe.open(tmp_path / f"big-{t}.kml", name="Big") as doc:
            doc.points((i / 1000, i / 2000, f"P{i}") for i in range(30000))
            # a refusal in one thread carries that writer's message, nobody else's
            with pytest.raises(pinscribe.MisuseError) as caught:
                doc.point(1, 2, when=f"thread {t}")
            assert str(caught.value) == f"{codes['INVALID_TIME'][1]}: {tmp_path}/big-{t}.kml"

    with ThreadPoolExecutor(THREADS) as pool:
        list(pool.map(work, range(THREADS)))
    for t in range(THREADS):
        assert (tmp_path / f"golden-{t}-0.kml").read_bytes() == golden
        assert zipfile.ZipFile(tmp_path / f"golden-{t}-1.kmz").read("doc.kml") == golden
        assert (tmp_path / f"big-{t}.kml").read_bytes() == (tmp_path / "big-0.kml").read_bytes()


def test_threads_sharing_one_document_take_turns(tmp_path):
    path = tmp_path / "shared.kml"
    with pinscribe.open(path, name="Shared", buffer_size=512) as doc:
        def work(t):
            for i in range(300):
                doc.point(t, i / 10, f"T{t}-{i}")
            doc.points([(t, i / 100, f"B{t}-{i}") for i in range(3000)], batch_size=100)

        with ThreadPoolExecutor(THREADS) as pool:
            list(pool.map(work, range(THREADS)))
    ns = {"k": "http://www.opengis.net/kml/2.2"}
    names = [e.text for e in ET.parse(path).getroot().iterfind(".//k:Placemark/k:name", ns)]
    expected = {f"{kind}{t}-{i}" for t in range(THREADS)
                for kind, count in (("T", 300), ("B", 3000)) for i in range(count)}
    assert len(names) == len(expected) and set(names) == expected
