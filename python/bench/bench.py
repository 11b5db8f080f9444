"""Time and peak memory of one document of N points: the C API alone, the Python binding
(a doc.point loop, and doc.points batches), and fastkml building and writing the same
document. Each run is a process of its own, so that its peak RSS is its own.

    PINSCRIBE_LIBRARY=build/release/libpinscribe.so /usr/bin/python3 python/bench/bench.py [N ...]

Prints a Markdown table; the C API's column needs a C compiler (cc), fastkml's the
python3-fastkml package. The Python runs' bytes are checked against the C API's."""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]

# The document, the same in every run: a style, a folder, N named placemarks.
ROWS = """
def rows(n):
    for i in range(n):
        yield (i % 360000 * 0.001 - 180, i % 180000 * 0.0005 - 45, f"P{i}")
"""

RUNS = {
    "rows alone (Python generator)": ROWS + """
def run(n, path):
    for row in rows(n):
        pass
""",
    "pinscribe doc.points": ROWS + """
import pinscribe
def run(n, path):
    with pinscribe.open(path, name="Bench") as doc:
        doc.style("s", color=0xFF0000FF, scale=1.0)
        with doc.folder("Points"):
            doc.points(rows(n), style="s")
""",
    "pinscribe doc.point loop": ROWS + """
import pinscribe
def run(n, path):
    with pinscribe.open(path, name="Bench") as doc:
        doc.style("s", color=0xFF0000FF, scale=1.0)
        with doc.folder("Points"):
            for lon, lat, name in rows(n):
                doc.point(lon, lat, name, style="s")
""",
    "fastkml": ROWS + """
import warnings
warnings.simplefilter("ignore")
from fastkml import kml, styles
from pygeoif.geometry import Point
NS = "{http://www.opengis.net/kml/2.2}"
def run(n, path):
    root = kml.KML(ns=NS)
    document = kml.Document(NS, None, "Bench")
    document.append_style(styles.Style(NS, "s", styles=[styles.IconStyle(
        NS, color="ff0000ff", scale=1.0,
        icon_href="http://maps.google.com/mapfiles/kml/pal2/icon18.png")]))
    root.append(document)
    folder = kml.Folder(NS, None, "Points")
    document.append(folder)
    for lon, lat, name in rows(n):
        placemark = kml.Placemark(NS, None, name)
        placemark.styleUrl = "#s"
        placemark.geometry = Point(lon, lat)
        folder.append(placemark)
    with open(path, "w", encoding="utf-8") as out:
        out.write(root.to_string(prettyprint=True))
""",
}

MAIN = """
import sys, time
n, path = int(sys.argv[1]), sys.argv[2]
start = time.perf_counter()
run(n, path)
print(time.perf_counter() - start)
"""


def run_measured(command: list) -> tuple[float, float]:
    """Seconds the run reports, and its peak RSS in MiB."""
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=dict(os.environ, PYTHONPATH=str(ROOT / "python")))
    out = child.stdout.read()
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        raise SystemExit(f"{command}: {err.decode()}")
    return float(out), usage.ru_maxrss / 1024


def capi_host(work: Path) -> Path | None:
    library = os.environ.get("PINSCRIBE_LIBRARY")
    if not library or not shutil.which("cc"):
        return None
    host = work / "capi_bench"
    subprocess.run(["cc", "-O2", "-std=c11", "-D_POSIX_C_SOURCE=200809L",
                    str(HERE / "capi_bench.c"), f"-I{ROOT / 'include'}", library,
                    f"-Wl,-rpath,{Path(library).resolve().parent}", "-o", str(host)], check=True)
    return host


def main() -> None:
    sizes = [int(a) for a in sys.argv[1:]] or [100_000, 1_000_000]
    with tempfile.TemporaryDirectory() as scratch:
        work = Path(scratch)
        host = capi_host(work)
        print("| points | run | seconds | points/s | peak RSS (MiB) | x C API | fastkml / run "
              "| bytes |")
        print("|---:|---|---:|---:|---:|---:|---:|---|")
        for n in sizes:
            results = {}
            if host:
                results["C API (pinscribe_add_placemarks)"] = run_measured(
                    [host, str(n), str(work / "capi.kml")])
            for name, code in RUNS.items():
                if name == "fastkml" and subprocess.run(
                        [sys.executable, "-c", "import fastkml"], capture_output=True).returncode:
                    continue
                script = work / "run.py"
                script.write_text(code + MAIN)
                out = work / f"{name.split()[-1]}.kml"
                results[name] = run_measured([sys.executable, str(script), str(n), str(out)])
                if name.startswith("pinscribe") and host:
                    results[name] += ("same as C API" if filecmp.cmp(
                        out, work / "capi.kml", shallow=False) else "DIFFERENT",)
            c_time = results.get("C API (pinscribe_add_placemarks)", (None,))[0]
            fastkml_time = results.get("fastkml", (None,))[0]
            for name, (seconds, peak, *same) in results.items():
                versus_c = f"{seconds / c_time:.1f}" if c_time else ""
                versus_fastkml = f"{fastkml_time / seconds:.0f}" if fastkml_time else ""
                print(f"| {n:,} | {name} | {seconds:.2f} | {n / seconds:,.0f} | {peak:.0f} | "
                      f"{versus_c} | {versus_fastkml} | {same[0] if same else ''} |")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
