"""Plug-ins that travel: pickled, through a multiprocessing pool of spawned
workers, used from many threads at once; and Debian's own plug-ins, other
makers' builds, through the same calls as the tool."""
import json
import multiprocessing
import os
import pickle
import threading

import numpy as np
import pytest

import tarnwick
from conftest import OUR_BUILDS, read_wav, same_bits, test_signal, tool_render, write_wav

RATE = 44100


@pytest.mark.parametrize("format", ["builtin", "vst2", "clap"])
def test_pickle_round_trip_keeps_state_and_bytes(signal, format):
    plugin = tarnwick.Tarnwick() if format == "builtin" else tarnwick.load(OUR_BUILDS[format])
    plugin.set(hell=0.9, h_meat=0.1)
    plugin.process(signal, RATE)  # what it heard is not its state
    copy = pickle.loads(pickle.dumps(plugin))
    assert (copy.format, copy.path) == (plugin.format, plugin.path)
    assert [p.value for p in copy.parameters] == [p.value for p in plugin.parameters]
    assert same_bits(copy.process(signal, RATE), plugin.process(signal, RATE))


def process_in_worker(plugin):
    return plugin.process(test_signal(), RATE)


def test_a_spawned_pool_gives_the_same_bytes():
    plugins = [tarnwick.Tarnwick(hell=v) for v in (0.1, 0.5, 0.9)]
    expected = [p.process(test_signal(), RATE) for p in plugins]
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        results = pool.map(process_in_worker, plugins)
    assert all(same_bits(a, b) for a, b in zip(results, expected))


def test_threads_run_plugins_in_parallel_and_share_one_safely(signal):
    expected = tarnwick.Tarnwick(hell=0.4).process(signal, RATE)
    results, errors = [], []
    shared = tarnwick.Tarnwick(hell=0.4)

    def work(plugin):
        try:
            for _ in range(3):
                results.append(plugin.process(signal, RATE))
        except Exception as e:  # reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(tarnwick.Tarnwick(hell=0.4),)) for _ in range(3)]
    threads += [threading.Thread(target=work, args=(shared,)) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors and len(results) == 15
    assert all(same_bits(r, expected) for r in results)


def test_attributes_and_parameters():
    plugin = tarnwick.Tarnwick()
    assert plugin.format == "builtin" and plugin.path is None and plugin.latency == 0
    assert plugin.tail == 0
    assert len(plugin.parameters) == 10
    vst2 = tarnwick.load(OUR_BUILDS["vst2"])
    assert (vst2.name, vst2.vendor) == (plugin.name, plugin.vendor)
    for ours, theirs in zip(plugin.parameters, vst2.parameters):
        assert (ours.index, ours.name, ours.label, ours.value, ours.display) == \
               (theirs.index, theirs.name, theirs.label, theirs.value, theirs.display)
    clap = tarnwick.load(OUR_BUILDS["clap"])
    assert all(p.id is not None for p in clap.parameters)
    p = plugin.parameters["hell"]
    p.value = 0.25
    assert p.value == pytest.approx(0.25) and p.display
    assert "hell" in plugin.parameters and "nothing" not in plugin.parameters


PEERS = {
    "vst2": "/usr/lib/vst/3BandEQ-vst.so",
    "lv2": "http://gareus.org/oss/lv2/balance",
}


@pytest.mark.parametrize("format", sorted(PEERS))
def test_debian_peers_give_the_tools_bytes(tmp_path, signal, format):
    src, out = str(tmp_path / "in.wav"), str(tmp_path / "out.wav")
    write_wav(src, signal, RATE)
    expected = tool_render(PEERS[format], src, out, "--bits", "32")
    plugin = tarnwick.load(PEERS[format])
    assert plugin.format == format
    got = plugin.process(signal, RATE)
    assert same_bits(got[:2] if got.shape[0] > 2 else got, expected)


def test_loudness_matches_the_tools_figures(tmp_path, signal):
    src, out = str(tmp_path / "in.wav"), str(tmp_path / "out.wav")
    write_wav(src, signal, RATE)
    figures = tarnwick.render_file(src, out)
    assert tarnwick.loudness(signal, RATE) == figures["in"]["loudness"]
    silent = tarnwick.loudness(np.zeros((2, RATE)), RATE)
    assert silent["integratedLufs"] is None and silent["truePeakDbtp"] is None


def test_render_manifest_and_resume(tmp_path, signal):
    for name in ("a", "b", "c"):
        write_wav(str(tmp_path / f"{name}.wav"), signal[:, :4000], RATE)
    manifest = tmp_path / "jobs.jsonl"
    manifest.write_text("".join(json.dumps({"in": f"{n}.wav", "out": f"out/{n}.wav", "set": {"hell": v}}) + "\n"
                                for n, v in (("a", 0.1), ("b", 0.5), ("c", 0.9))))
    status = tmp_path / "status.jsonl"
    lines = tarnwick.render_manifest(manifest, jobs=2, status=status)
    assert [l["result"] for l in lines] == ["rendered"] * 3
    got = read_wav(str(tmp_path / "out" / "b.wav"))[0]
    assert same_bits(got, tarnwick.Tarnwick(hell=0.5).process(signal[:, :4000], RATE))
    again = tarnwick.render_manifest(manifest, status=status, resume=True)
    assert [l["skipped"] for l in again] == [True] * 3
    with pytest.raises(ValueError, match="bad.jsonl"):
        (tmp_path / "bad.jsonl").write_text("{not json\n")
        tarnwick.render_manifest(tmp_path / "bad.jsonl")
