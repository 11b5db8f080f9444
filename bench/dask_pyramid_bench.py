"""The pyramid of N clustered rows (default 10^6) on one machine (pinscribe.write_pyramid)
against pinscribe.dask.write_pyramid on LocalClusters of 2, 4 and 8 worker processes;
prints the seconds of each and checks the KMZs are the same bytes.
Run: PINSCRIBE_LIBRARY=build/dev/libpinscribe.so PYTHONPATH=python /usr/bin/python3
     bench/dask_pyramid_bench.py [rows] [workers...]"""

import os
import sys
import tempfile
import time

import dask.dataframe as dd
import distributed
import numpy as np
import pandas as pd

import pinscribe
import pinscribe.dask


def table(count):
    g = np.random.default_rng(1)
    centre = g.integers(0, 20, count)
    lon = g.uniform(-180, 180, 20)[centre] + g.normal(0, 0.5, count) * g.random(count)
    lat = g.uniform(-60, 60, 20)[centre] + g.normal(0, 0.3, count) * g.random(count)
    return pd.DataFrame({"name": [f"p{i}" for i in range(count)], "lon": np.clip(lon, -180, 180),
                         "lat": np.clip(lat, -90, 90), "rank": np.floor(g.random(count) * 1e6)})


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10 ** 6
    workers = [int(w) for w in sys.argv[2:]] or [2, 4, 8]
    frame = table(count)
    with tempfile.TemporaryDirectory(dir=".") as d:
        start = time.perf_counter()
        pinscribe.write_pyramid(os.path.join(d, "one.kmz"), frame, rank="rank")
        print(f"one machine: {count} rows in {time.perf_counter() - start:.1f} s", flush=True)
        one = open(os.path.join(d, "one.kmz"), "rb").read()
        for n in workers:
            with distributed.LocalCluster(n_workers=n, threads_per_worker=1,
                                          dashboard_address=None) as cluster, \
                    distributed.Client(cluster):
                parts = dd.from_pandas(frame, npartitions=2 * n)
                start = time.perf_counter()
                pinscribe.dask.write_pyramid(parts, os.path.join(d, f"{n}.kmz"), rank="rank")
                seconds = time.perf_counter() - start
            same = open(os.path.join(d, f"{n}.kmz"), "rb").read() == one
            print(f"{n} workers: {seconds:.1f} s, same bytes: {same}", flush=True)


if __name__ == "__main__":
    main()
