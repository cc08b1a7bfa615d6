"""A manifest on a real Dask cluster on loopback: a scheduler and two workers
started as a user starts them, one killed while it renders; the outputs are
those of the command line's render byte for byte, each written once and
whole; a plug-in that crashes costs its jobs alone; a killed client's run
resumes with what is missing."""
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

from conftest import TOOL, UNRULY, write_wav

distributed = pytest.importorskip("distributed")
import tarnwick.distributed  # noqa: E402

JOBS = 60
RATE = 44100


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Cluster:
    """dask-scheduler and dask-worker processes of the test's own, stopped by
    their process IDs."""

    def __init__(self, folder):
        self.folder = folder
        self.address = f"tcp://127.0.0.1:{free_port()}"
        self.env = dict(os.environ, PYTHONPATH=os.environ["PYTHONPATH"], DASK_DISTRIBUTED__WORKER__DAEMON="False")
        self.processes = []
        self.scheduler = self._start(["dask-scheduler", "--host", "127.0.0.1", "--port",
                                      self.address.rsplit(":", 1)[1], "--no-dashboard"])
        self.workers = [self.add_worker() for _ in range(2)]
        self.client = distributed.Client(self.address, timeout=30)
        self.client.wait_for_workers(2, timeout=60)

    def _start(self, command):
        log = open(os.path.join(self.folder, f"dask-{len(self.processes)}.log"), "w")
        p = subprocess.Popen(command, env=self.env, stdout=log, stderr=subprocess.STDOUT,
                             cwd=self.folder)
        self.processes.append(p)
        return p

    def add_worker(self):
        return self._start(["dask-worker", self.address, "--nworkers", "1", "--nthreads", "2",
                            "--no-nanny", "--no-dashboard", "--host", "127.0.0.1",
                            "--local-directory", os.path.join(self.folder, "workers")])

    def kill(self, worker):
        os.kill(worker.pid, signal.SIGKILL)
        worker.wait()
        self.workers.remove(worker)

    def keep_two_workers(self):
        while len(self.workers) < 2:
            self.workers.append(self.add_worker())
        self.client.wait_for_workers(2, timeout=60)

    def stop(self):
        self.client.close()
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
        for p in self.processes:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    c = Cluster(str(tmp_path_factory.mktemp("cluster")))
    yield c
    c.stop()


@pytest.fixture(scope="module")
def work(tmp_path_factory):
    """Inputs, a manifest of JOBS jobs, and the command line's outputs of it."""
    folder = tmp_path_factory.mktemp("work")
    rng = np.random.default_rng(5)
    for i in range(4):
        write_wav(str(folder / f"in{i}.wav"), (rng.standard_normal((2, RATE * 4)) * 0.2).astype(np.float32), RATE)
    lines = [{"in": f"in{i % 4}.wav", "out": f"job{i:02}.wav", "set": {"hell": (i % 10) / 10}}
             for i in range(JOBS)]
    manifest = folder / "jobs.jsonl"
    manifest.write_text("".join(json.dumps(l) + "\n" for l in lines))
    subprocess.run([TOOL, "render", "--quiet", "--manifest", str(manifest), "-o", str(folder / "expected")],
                   check=True)
    return folder, manifest


def outputs_equal_expected(folder, out):
    names = sorted(os.listdir(out))
    assert names == [f"job{i:02}.wav" for i in range(JOBS)], names  # nothing missing, no temporary left
    for name in names:
        assert (out / name).read_bytes() == (folder / "expected" / name).read_bytes(), name


def run_and_kill_a_worker(cluster, **kw):
    """render_manifest in a thread, one worker SIGKILLed once a sixth of the
    jobs are done; the journal lines."""
    done = []
    result = {}
    runner = threading.Thread(target=lambda: result.update(lines=tarnwick.distributed.render_manifest(
        cluster.client, progress=done.append, **kw)))
    runner.start()
    while len(done) < JOBS // 6 and runner.is_alive():
        time.sleep(0.005)
    assert len(done) < JOBS, "the run ended before a worker could be killed"
    cluster.kill(cluster.workers[0])
    runner.join(timeout=240)
    assert not runner.is_alive()
    cluster.keep_two_workers()
    return result["lines"]


@pytest.mark.parametrize("gather", [False, True])
def test_a_killed_worker_costs_nothing(cluster, work, tmp_path, gather):
    folder, manifest = work
    out, status = tmp_path / "out", tmp_path / "status.jsonl"
    lines = run_and_kill_a_worker(cluster, manifest=manifest, output_folder=out, status=status,
                                  gather=gather)
    assert [l["result"] for l in lines] == ["rendered"] * JOBS
    journal = [json.loads(l) for l in status.read_text().splitlines()]
    assert sorted(l["job"] for l in journal if l["result"] == "rendered") == list(range(JOBS))
    outputs_equal_expected(folder, out)


def test_a_crashing_plugin_costs_its_jobs_alone(cluster, work, tmp_path):
    folder, _ = work
    manifest = tmp_path / "unruly.jsonl"
    # The fixture writes through a null pointer in its first call when its
    # "fault" parameter is 0.2.
    manifest.write_text("".join(json.dumps({"in": str(folder / f"in{i % 4}.wav"), "out": f"u{i:02}.wav",
                                            "plugin": UNRULY, "set": {"fault": 0.2 if i in (7, 41) else 0}})
                                + "\n" for i in range(JOBS)))
    lines = tarnwick.distributed.render_manifest(cluster.client, manifest, output_folder=tmp_path / "out")
    crashed = [l["job"] for l in lines if l["result"] == "crashed"]
    assert crashed == [7, 41] and "SIGSEGV" in lines[7]["death"]
    assert sum(l["result"] == "rendered" for l in lines) == JOBS - 2
    assert len(os.listdir(tmp_path / "out")) == JOBS - 2


def test_resume_after_the_client_was_killed(cluster, work, tmp_path):
    folder, manifest = work
    out, status = tmp_path / "out", tmp_path / "status.jsonl"
    command = [sys.executable, "-m", "tarnwick.distributed", "--scheduler", cluster.address,
               "--manifest", str(manifest), "-o", str(out), "--status", str(status)]
    client = subprocess.Popen(command, env=cluster.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while (not status.exists() or len(status.read_text().splitlines()) < JOBS // 3) and client.poll() is None:
            time.sleep(0.005)
        os.kill(client.pid, signal.SIGKILL)
    finally:
        client.wait()
    before = {json.loads(l)["job"] for l in status.read_text().splitlines()}
    assert JOBS // 3 <= len(before) < JOBS
    resumed = subprocess.run(command + ["--resume"], env=cluster.env, capture_output=True, text=True)
    assert resumed.returncode == 0, resumed.stderr
    lines = [json.loads(l) for l in status.read_text().splitlines()]
    again = lines[len(before):]
    # The finished jobs were skipped; only the others were rendered.
    assert sorted(l["job"] for l in again if l["skipped"]) == sorted(before)
    assert sorted(l["job"] for l in again if not l["skipped"]) == sorted(set(range(JOBS)) - before)
    outputs_equal_expected(folder, out)
