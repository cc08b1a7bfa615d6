"""Every error the package raises, with its message; plug-ins loaded with
isolated=True that crash or hang, after which the interpreter goes on."""
import pickle

import numpy as np
import pytest

import tarnwick
from conftest import OUR_BUILDS, UNRULY, same_bits

RATE = 44100


def test_a_plugin_that_does_not_load_says_why(tmp_path):
    missing = str(tmp_path / "nothing.so")
    with pytest.raises(tarnwick.PluginLoadError, match="nothing.so"):
        tarnwick.load(missing)
    not_a_plugin = tmp_path / "text.so"
    not_a_plugin.write_text("not a module")
    with pytest.raises(tarnwick.PluginLoadError, match="text.so"):
        tarnwick.load(not_a_plugin)
    with pytest.raises(tarnwick.PluginLoadError, match="text.so"):
        tarnwick.load(not_a_plugin, isolated=True)
    assert issubclass(tarnwick.PluginLoadError, tarnwick.Error)


@pytest.mark.parametrize("call, message", [
    (lambda p: p.process(np.zeros((2, 8), dtype=np.int16), RATE), "array of floats"),
    (lambda p: p.process(np.zeros((2, 2, 8)), RATE), "shape"),
    (lambda p: p.process(np.zeros((3, 8)), RATE), "3 channels"),
    (lambda p: p.process(np.zeros((0, 8)), RATE), "0 channels"),
    (lambda p: p.process(np.zeros(8), 0), "sample_rate"),
    (lambda p: p.process(np.zeros(8), float("nan")), "sample_rate"),
    (lambda p: p.process(np.zeros(8), "44100"), "sample_rate"),
    (lambda p: p.process(np.zeros(8), RATE, block_size=0), "block_size"),
    (lambda p: p.process(np.zeros(8), RATE, block_size=65537), "block_size"),
    (lambda p: p.process(np.zeros(8), RATE, block_size=2.5), "block_size"),
    (lambda p: p.process(np.zeros(8), RATE, precision=16), "precision"),
    (lambda p: p.process(np.zeros(8), RATE, automation=[("hell", 1.5, 0)]), "out of range"),
    (lambda p: p.process(np.zeros(8), RATE, automation=[("hell", 0.5, -1)]), "frame"),
    (lambda p: p.process(np.zeros(8), RATE, automation=[("hell", 0.5)]), "name, value, frame"),
    (lambda p: p.set(hell=2), "out of range"),
    (lambda p: p.set(hell=float("nan")), "out of range"),
    (lambda p: setattr(p.parameters[0], "value", -0.1), "out of range"),
    (lambda p: tarnwick.load("x", timeout=0), "timeout"),
    (lambda p: tarnwick.loudness(np.zeros(4800), 44100.5), "whole number"),
])
def test_bad_values_are_value_errors(call, message):
    with pytest.raises(ValueError, match=message):
        call(tarnwick.Tarnwick())


def test_reset_false_keeps_the_format():
    plugin = tarnwick.Tarnwick()
    plugin.process(np.zeros(64), RATE)
    with pytest.raises(ValueError, match="reset=False"):
        plugin.process(np.zeros(64), 48000, reset=False)


def test_unknown_names_are_key_errors_listing_the_names():
    plugin = tarnwick.Tarnwick()
    with pytest.raises(KeyError, match="Hell") as caught:
        plugin.set(nothing_like_it=0.5)
    # The names a user may give are listed.
    assert "H Meat" in str(caught.value) or "h meat" in str(caught.value).lower()
    with pytest.raises(KeyError):
        plugin.parameters["nothing"]
    with pytest.raises(KeyError):
        plugin.process(np.zeros(8), RATE, automation=[("nothing", 0.5, 0)])
    # A name by its prefix, any case, _ for a blank: as --set takes it.
    assert plugin.parameters["H_MEAT"].name == plugin.parameters["h meat"].name


def test_a_preset_that_does_not_load_is_an_error(tmp_path):
    bad = tmp_path / "bad.fxp"
    bad.write_bytes(b"CcnK" + b"\0" * 10)
    with pytest.raises(tarnwick.Error, match="bad.fxp"):
        tarnwick.Tarnwick().load_preset(bad)
    with pytest.raises(tarnwick.Error):
        tarnwick.Tarnwick().state = b"not a preset"


def unruly(**kw):
    return tarnwick.load(UNRULY, isolated=True, **kw)


def test_an_isolated_crash_is_an_exception_and_the_interpreter_goes_on():
    plugin = unruly()
    audio = np.zeros((2, 4096), dtype=np.float32)
    assert plugin.process(audio, RATE).shape == (2, 4096)
    audio[0, 3000] = 0.125  # the fixture's cue: a write through a null pointer
    with pytest.raises(tarnwick.PluginCrashed) as caught:
        plugin.process(audio, RATE, block_size=512)
    assert "SIGSEGV" in caught.value.death and caught.value.code == 11
    assert caught.value.frames == 2560  # the five calls before the one that met the cue
    # The object is dead, and says so at once; a fresh one works.
    with pytest.raises(tarnwick.PluginCrashed):
        plugin.process(audio, RATE)
    assert unruly().process(np.zeros(64), RATE).shape == (2, 64)


def test_an_isolated_hang_is_a_timeout():
    plugin = unruly(timeout=1)
    audio = np.zeros((2, 1024), dtype=np.float32)
    audio[0, 600] = 0.5  # the fixture's cue: a hang
    with pytest.raises(tarnwick.PluginTimeout) as caught:
        plugin.process(audio, RATE, block_size=512)
    assert caught.value.frames == 512
    assert tarnwick.Tarnwick().process(np.zeros(16), RATE).shape == (2, 16)


@pytest.mark.parametrize("cue, error", [("crash", tarnwick.PluginCrashed), ("hang", tarnwick.PluginTimeout)])
def test_an_isolated_plugin_that_fails_while_loading(monkeypatch, cue, error):
    monkeypatch.setenv("UNRULY_AT_LOAD", cue)
    with pytest.raises(error):
        unruly(timeout=1)


def test_isolated_gives_the_same_bytes_and_pickles(signal):
    plugin = tarnwick.load(OUR_BUILDS["vst2"], isolated=True)
    plugin.set(hell=0.6)
    expected = tarnwick.Tarnwick(hell=0.6).process(signal, RATE)
    assert same_bits(plugin.process(signal, RATE), expected)
    again = pickle.loads(pickle.dumps(plugin))
    assert again.isolated and same_bits(again.process(signal, RATE), expected)


@pytest.mark.parametrize("format", ["vst3", "clap", "lv2"])
def test_a_rate_no_plugin_takes_is_refused_by_its_number(format):
    from conftest import OUR_BUILDS
    plugin = tarnwick.load(OUR_BUILDS[format])
    with pytest.raises(ValueError, match="Hz") as caught:
        plugin.process(np.zeros(8), 1e300)
    # The rate as it was given, not what converting it to a whole number made of it.
    assert f"{1e300:.0f} Hz" in str(caught.value)
