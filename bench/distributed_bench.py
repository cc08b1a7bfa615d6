#!/usr/bin/python3
"""A manifest on Dask workers against `tarnwick render --manifest` on the same cores:

  PYTHONPATH=build/linux/python taskset -c 4-7 /usr/bin/python3 bench/distributed_bench.py [--jobs 400]

400 jobs of 2 s of stereo each, through our effect, rendered by a cluster on
this machine (a scheduler and 1, 2 and 4 worker processes of one thread,
each job isolated in a process of its own as by default, and once not) and
by the tool with -j 4, -j 1 and --isolate -j 4; the throughput of each
against the tool's, and the engine's cost per job (1 worker against the
tool's -j 1).
Pin it with taskset: the workers inherit the cores."""
import argparse
import json
import os
import platform
import subprocess
import sys
import tempfile
import time

import numpy as np

import tarnwick.distributed
from bench_support import cpu_name, write_float_wav

RATE = 44100


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--tool", default=os.path.join(here, "..", "build", "linux", "bin", "tarnwick"))
    parser.add_argument("--jobs", type=int, default=400)
    args = parser.parse_args()
    from distributed import Client, LocalCluster
    cores = len(os.sched_getaffinity(0))
    print(f"CPU: {cpu_name()}; {cores} cores; Python {platform.python_version()}")
    with tempfile.TemporaryDirectory() as folder:
        rng = np.random.default_rng(2)
        for i in range(8):
            write_float_wav(os.path.join(folder, f"in{i}.wav"), (rng.standard_normal((2, 2 * RATE)) * 0.2).astype(np.float32), RATE)
        manifest = os.path.join(folder, "jobs.jsonl")
        with open(manifest, "w") as f:
            for i in range(args.jobs):
                f.write(json.dumps({"in": f"in{i % 8}.wav", "out": f"out/{i}.wav", "set": {"hell": (i % 10) / 10}}) + "\n")

        def tool(j, *options):
            start = time.perf_counter()
            subprocess.run([args.tool, "render", "--quiet", "--manifest", manifest, "-o",
                            os.path.join(folder, f"tool{j}{len(options)}"), "-j", str(j), *options], check=True)
            return time.perf_counter() - start

        def dask(workers, isolate=True):
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                              dashboard_address=None) as cluster, Client(cluster) as client:
                # The workers' first task loads the module; not part of the run.
                client.run(lambda: __import__("tarnwick"))
                start = time.perf_counter()
                lines = tarnwick.distributed.render_manifest(client, manifest, output_folder=os.path.join(
                    folder, f"dask{workers}{isolate}"), isolate=isolate)
                seconds = time.perf_counter() - start
            assert all(l["result"] == "rendered" for l in lines)
            return seconds

        tool4, tool1, isolated4 = tool(4), tool(1), tool(4, "--isolate")
        print(f"tarnwick render --manifest -j 4: {tool4:.2f} s ({args.jobs / tool4:.1f} jobs/s); -j 1: {tool1:.2f} s; "
              f"--isolate -j 4: {isolated4:.2f} s")
        for workers in (1, 2, 4):
            seconds = dask(workers)
            print(f"Dask, {workers} worker(s), isolated jobs: {seconds:.2f} s ({args.jobs / seconds:.1f} jobs/s), "
                  f"{tool4 / seconds:.2f} of the tool's -j 4, {isolated4 / seconds:.2f} of its --isolate -j 4" +
                  (f"; the engine's cost: {(seconds - tool1) / args.jobs * 1e3:.2f} ms a job against -j 1" if workers == 1 else ""))
        seconds = dask(4, isolate=False)
        print(f"Dask, 4 workers, jobs not isolated: {seconds:.2f} s, {tool4 / seconds:.2f} of the tool's -j 4")


if __name__ == "__main__":
    sys.exit(main())
