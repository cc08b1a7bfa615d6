"""A manifest's jobs on a Dask cluster: ``tarnwick.distributed``.

The jobs of the manifest (the JSON Lines of ``tarnwick render --manifest``)
are Dask tasks, a few jobs each. A worker renders each job as ``render --manifest`` would, into a
file of its own local folder first, and then either moves it into the
output folder under a temporary name that is renamed at the end (the
workers must then share that folder, and the manifest, inputs, presets and
plug-ins must lie at the same paths on every worker), or, with
``gather=True``, sends its bytes to the client, which writes them (workers
need no shared output folder). The client appends each job's journal line to
``status`` as the results arrive, so that ``resume`` goes on where a killed
run stopped, as on the command line.

Failures: Dask reruns a task whose worker died elsewhere; a rerun writes the
same bytes, and an output is put in place whole or not at all. With
``isolate=True`` (the default) each job renders in a process of its own
inside the worker, so a plug-in that crashes or hangs costs that job alone,
which is reported as crashed or timed out and not tried again. Without it a
crash ends the worker; Dask then tries the job on another worker, up to its
``distributed.scheduler.allowed-failures`` (3 by default), and the job is
reported as crashed.

Command line::

    python3 -m tarnwick.distributed --scheduler tcp://HOST:PORT --manifest JOBS.jsonl -o DIR \\
        [--status S.jsonl] [--resume] [--gather] [--isolate | --no-isolate] [--timeout S]

Without ``--scheduler`` it starts a cluster on this machine, one worker
process per core.
"""

import argparse
import glob
import json
import os
import shutil
import sys
import tempfile
import time
import uuid

from . import _tarnwick

__all__ = ["render_manifest", "main"]

# Files a run leaves in the output folders while it writes them: a job's
# output under this prefix until it is renamed to its name.
_PART = ".tarnwick-part-job"


def _request(manifest, output_folder, isolate, timeout, status=None, resume=False):
    request = _tarnwick.ManifestRequest()
    request.manifest = manifest
    request.output_folder = output_folder or ""
    request.status = status or ""
    request.resume = bool(resume)
    request.isolate = bool(isolate)
    request.timeout = 0.0 if timeout is None else float(timeout)
    request.jobs = 1
    return request


def _put_in_place(data_or_path, output, number):
    """The output made whole under a temporary name beside it, then renamed:
    a file of this machine moved there where it can be, else copied."""
    folder = os.path.dirname(output) or "."
    part = os.path.join(folder, f"{_PART}{number}-{uuid.uuid4().hex}")
    try:
        if isinstance(data_or_path, bytes):
            with open(part, "wb") as f:
                f.write(data_or_path)
        else:
            try:
                os.rename(data_or_path, part)
            except OSError:  # another file system
                shutil.copyfile(data_or_path, part)
        os.replace(part, output)
    except BaseException:
        try:
            os.remove(part)
        except OSError:
            pass
        raise


def _render_job(manifest, output_folder, number, output, isolate, timeout, gather):
    """On a worker: renders job number into a file of the worker's own, then
    puts it in place (or, gathering, returns its bytes). Returns the job's
    journal line and the bytes (None unless gathering a rendered job)."""
    try:
        from distributed import get_worker
        local = get_worker().local_directory
    except (ImportError, ValueError):
        local = tempfile.gettempdir()
    own = tempfile.mkdtemp(prefix="tarnwick-job-", dir=local)
    # The output's own name, so that its extension chooses its format.
    written = os.path.join(own, os.path.basename(output))
    try:
        line = _tarnwick.render_manifest_job(_request(manifest, output_folder, isolate, timeout),
                                             number, written)
        entry = json.loads(line)
        data = None
        if entry["result"] == "rendered":
            if gather:
                with open(written, "rb") as f:
                    data = f.read()
            else:
                _put_in_place(written, output, number)
        return line, data
    finally:
        shutil.rmtree(own, ignore_errors=True)


def _render_jobs(manifest, output_folder, jobs, isolate, timeout, gather):
    """On a worker: each of jobs ((number, output) pairs) as _render_job
    renders it, in order; their results."""
    return [_render_job(manifest, output_folder, number, output, isolate, timeout, gather)
            for number, output in jobs]


def _chunks(jobs, threads):
    """The jobs in runs of a few each, one task a run: enough tasks to keep
    every worker thread busy to the end, few enough that a task's round trip
    through the scheduler is small beside its rendering."""
    size = max(1, min(16, len(jobs) // max(1, 4 * threads)))
    return [jobs[at:at + size] for at in range(0, len(jobs), size)]


def _remove_parts(outputs):
    """What runs that were stopped left of their outputs' temporary files."""
    for folder in {os.path.dirname(o) or "." for o in outputs}:
        for part in glob.glob(os.path.join(glob.escape(folder), _PART + "*")):
            try:
                os.remove(part)
            except OSError:
                pass


def _died_line(number, source, output, error):
    return json.dumps({"job": number, "in": source, "out": output, "result": "crashed",
                       "sha256": None, "error": error, "death": "the worker died",
                       "seconds": 0, "skipped": False}) + "\n"


def render_manifest(client, manifest, *, output_folder=None, isolate=True, timeout=None,
                    status=None, resume=False, gather=False, progress=None):
    """Renders the jobs of manifest as Dask tasks on client's cluster and
    returns their journal lines as dicts, in the manifest's order (with
    ``resume``, those skipped too).

    ``output_folder`` is ``-o DIR`` (default: the manifest's folder);
    ``isolate`` and ``timeout`` are ``--isolate`` and ``--timeout`` for each
    job; ``status`` is the journal, ``resume`` skips what it says is done.
    With ``gather=True`` the outputs come back to this process, which writes
    them; otherwise workers write them into ``output_folder``, which they
    must share. ``progress`` is called with each journal line as it comes."""
    from distributed import as_completed
    manifest = os.path.abspath(os.fspath(manifest))
    output_folder = os.path.abspath(os.fspath(output_folder)) if output_folder is not None else ""
    status = os.path.abspath(os.fspath(status)) if status is not None else None
    jobs, skipped = _tarnwick.manifest_plan(_request(manifest, output_folder, isolate, timeout, status, resume))
    _remove_parts([out for _, _, out in jobs])
    lines = {}
    for line in skipped:
        entry = json.loads(line)
        lines[entry["job"]] = entry
        if progress:
            progress(entry)
    journal = open(status, "a", encoding="utf-8") if status else None
    try:
        futures = {}
        threads = sum(client.nthreads().values()) if jobs else 1
        for chunk in _chunks(jobs, threads):
            first = chunk[0][0]
            future = client.submit(_render_jobs, manifest, output_folder,
                                   [(number, output) for number, _, output in chunk], bool(isolate),
                                   timeout, bool(gather), key=f"tarnwick-jobs-{first}-{uuid.uuid4().hex}",
                                   pure=False)
            futures[future] = chunk
        for future in as_completed(list(futures)):
            chunk = futures[future]
            try:
                results = future.result()
            except Exception as e:  # the worker died too often, or the task failed
                results = [(_died_line(number, source, output, f"{type(e).__name__}: {e}"), None)
                           for number, source, output in chunk]
            for (number, _, output), (line, data) in zip(chunk, results):
                if data is not None:
                    _put_in_place(data, output, number)
                if journal:
                    journal.write(line)
                    journal.flush()
                entry = json.loads(line)
                lines[number] = entry
                if progress:
                    progress(entry)
    finally:
        if journal:
            journal.close()
        _remove_parts([out for _, _, out in jobs])
    return [lines[n] for n in sorted(lines)]


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m tarnwick.distributed",
        description="Render a manifest's jobs (tarnwick render --manifest) on a Dask cluster.")
    parser.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                        help="the cluster's scheduler (default: a cluster on this machine, a worker per core)")
    parser.add_argument("--manifest", required=True, metavar="JOBS.jsonl")
    parser.add_argument("-o", "--output-folder", metavar="DIR", help="where the outputs go")
    parser.add_argument("--status", metavar="S.jsonl", help="append each job's journal line here")
    parser.add_argument("--resume", action="store_true", help="skip the jobs --status says are done")
    parser.add_argument("--gather", action="store_true",
                        help="bring the outputs' bytes back and write them here (no shared folder needed)")
    parser.add_argument("--isolate", action=argparse.BooleanOptionalAction, default=True,
                        help="render each job in a process of its own inside the worker (default)")
    parser.add_argument("--timeout", type=float, metavar="S", help="stop a job that renders longer")
    args = parser.parse_args(argv)
    if args.resume and not args.status:
        parser.error("--resume reads the journal --status names; give --status FILE")
    if args.timeout is not None and not args.timeout > 0:
        parser.error("--timeout takes a number of seconds above 0")

    from distributed import Client, LocalCluster
    cluster = None
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=len(os.sched_getaffinity(0)), threads_per_worker=1,
                               processes=True, dashboard_address=None)
        client = Client(cluster)
    counts = {}
    bar = None
    if sys.stderr.isatty():
        from tqdm import tqdm
        bar = tqdm(unit="job", file=sys.stderr)

    def progress(entry):
        key = "skipped" if entry.get("skipped") else entry["result"]
        counts[key] = counts.get(key, 0) + 1
        if entry["result"] != "rendered":
            print(f"tarnwick.distributed: job {entry['job']} ({entry['in']}): {entry['result']}: "
                  f"{entry.get('error') or ''}", file=sys.stderr)
        if bar:
            bar.update(1)

    started = time.monotonic()
    try:
        lines = render_manifest(client, args.manifest, output_folder=args.output_folder,
                                isolate=args.isolate, timeout=args.timeout, status=args.status,
                                resume=args.resume, gather=args.gather, progress=progress)
    except (ValueError, _tarnwick_errors()) as e:
        print(f"tarnwick.distributed: {e}", file=sys.stderr)
        return 2 if isinstance(e, ValueError) else 1
    finally:
        if bar:
            bar.close()
        client.close()
        if cluster:
            cluster.close()
    seconds = time.monotonic() - started
    summary = ", ".join(f"{n} {k}" for k, n in sorted(counts.items()))
    print(f"{len(lines)} jobs in {seconds:.1f} s: {summary or 'none'}")
    return 0 if all(l["result"] == "rendered" for l in lines) else 1


def _tarnwick_errors():
    from ._errors import Error
    return Error


if __name__ == "__main__":
    sys.exit(main())
