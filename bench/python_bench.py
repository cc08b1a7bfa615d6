#!/usr/bin/python3
"""What the Python package costs against the C++ host, on this machine:

  PYTHONPATH=build/linux/python /usr/bin/python3 bench/python_bench.py [--seconds S] [--threads N]

1. the overhead of one process call at block 512, against the same block
   processed inside one long call (the C++ host's own loop);
2. frames per second of tarnwick.Tarnwick() on an array against
   `tarnwick render` of the same audio as a file;
3. one plug-in per thread, 1 thread up to the cores: throughput against
   linear scaling;
4. what isolated=True costs: our VST 2.4 build in a helper process against
   the same build in this process.
Each figure is the median of several runs; run it on a quiet machine, and
pin it (taskset) to the cores it may use."""
import argparse
import json
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

import tarnwick
from bench_support import cpu_name, write_float_wav

RATE = 44100


def median_time(run, repeats=5):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def noise(frames):
    return (np.random.default_rng(1).standard_normal((2, frames)) * 0.25).astype(np.float32)


def call_overhead(calls):
    plugin = tarnwick.Tarnwick()
    block = noise(512)
    long = noise(512 * calls)
    plugin.process(block, RATE)

    def short_calls():
        for _ in range(calls):
            plugin.process(block, RATE, reset=False)

    per_call = median_time(short_calls) / calls
    per_block = median_time(lambda: plugin.process(long, RATE, reset=False)) / calls
    return per_call, per_block


def against_the_tool(tool, seconds):
    frames = int(RATE * seconds)
    audio = noise(frames)
    plugin = tarnwick.Tarnwick()
    python_seconds = median_time(lambda: plugin.process(audio, RATE), 3)
    with tempfile.TemporaryDirectory() as folder:
        src, out = os.path.join(folder, "in.wav"), os.path.join(folder, "out.wav")
        write_float_wav(src, audio, RATE)
        walls, processing = [], []
        for _ in range(3):
            start = time.perf_counter()
            document = subprocess.run([tool, "render", "--json", src, out], check=True,
                                      capture_output=True, text=True).stdout
            walls.append(time.perf_counter() - start)
            processing.append(json.loads(document)["files"][0]["processingSeconds"])
    return frames / python_seconds, frames / statistics.median(walls), frames / statistics.median(processing)


def threads_scaling(most, seconds):
    audio = noise(int(RATE * seconds))
    rates = {}
    for count in sorted({1, 2, most // 2, most} - {0}):
        plugins = [tarnwick.Tarnwick(hell=0.1 * i % 1) for i in range(count)]

        def run():
            threads = [threading.Thread(target=p.process, args=(audio, RATE)) for p in plugins]
            for t in threads:
                t.start()
            for t in threads:
                t.join()

        rates[count] = count * audio.shape[1] / median_time(run, 3)
    return rates


def isolation_cost(vst2, seconds):
    audio = noise(int(RATE * seconds))
    inside = tarnwick.load(vst2)
    apart = tarnwick.load(vst2, isolated=True)
    block = noise(512)
    calls = 2000
    load_seconds = median_time(lambda: tarnwick.load(vst2, isolated=True), 3)

    def calls_of(p):
        def run():
            for _ in range(calls):
                p.process(block, RATE, reset=False)
        return run

    return {
        "in-process seconds": median_time(lambda: inside.process(audio, RATE), 3),
        "isolated seconds": median_time(lambda: apart.process(audio, RATE), 3),
        "in-process call at block 512 (us)": median_time(calls_of(inside), 3) / calls * 1e6,
        "isolated call at block 512 (us)": median_time(calls_of(apart), 3) / calls * 1e6,
        "isolated load (ms)": load_seconds * 1e3,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--bin", default=os.path.join(here, "..", "build", "linux", "bin"))
    parser.add_argument("--seconds", type=float, default=30, help="the length of the audio, in seconds")
    parser.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)))
    args = parser.parse_args()
    tool = os.path.join(args.bin, "tarnwick")
    vst2 = os.path.join(args.bin, "Tarnwick.so")
    print(f"CPU: {cpu_name()}; {len(os.sched_getaffinity(0))} cores to use; Python {platform.python_version()}")

    per_call, per_block = call_overhead(4000)
    print(f"1. process at block 512: {per_call * 1e6:.1f} us a call, {per_block * 1e6:.1f} us a block "
          f"inside one call: overhead {(per_call - per_block) * 1e6:.1f} us a call (goal: under 20)")
    python_rate, tool_rate, tool_processing_rate = against_the_tool(tool, args.seconds)
    print(f"2. Tarnwick(): {python_rate / RATE:.1f}x realtime; tarnwick render: {tool_rate / RATE:.1f}x "
          f"realtime from start to end (files read, measured and written), ratio {python_rate / tool_rate:.2f} "
          f"(goal: at least 0.9); inside its processing calls alone {tool_processing_rate / RATE:.1f}x, "
          f"ratio {python_rate / tool_processing_rate:.2f}")
    rates = threads_scaling(args.threads, min(args.seconds, 10))
    one = rates[min(rates)]
    print("3. one plug-in per thread: " + ", ".join(
        f"{n} threads {r / RATE:.0f}x realtime ({r / (n * one):.2f} of linear)" for n, r in sorted(rates.items()))
        + " (goal: at least 0.8 of linear)")
    cost = isolation_cost(vst2, min(args.seconds, 10))
    print("4. isolated=True: " + json.dumps({k: round(v, 3) for k, v in cost.items()}))


if __name__ == "__main__":
    sys.exit(main())
