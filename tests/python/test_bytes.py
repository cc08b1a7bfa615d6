"""Our effect from Python gives the bytes the command-line tool renders: in
each of its four formats and built in, both precisions, with settings and
automation; and audio given in pieces comes out as it does in one call."""
import os

import numpy as np
import pytest

import tarnwick
from conftest import OUR_BUILDS, same_bits, tool_render, write_wav

RATE = 44100
SETTINGS = {"hell": 0.8, "h_meat": 0.3}
# (name, value, frame) as process takes them, --automate's NAME=VALUE@FRAME.
AUTOMATION = [("hell", 0.2, 1000), ("h_meat", 0.9, 4097), ("hell", 1.0, 4097)]


def our(format):
    return tarnwick.Tarnwick() if format == "builtin" else tarnwick.load(OUR_BUILDS[format])


@pytest.fixture(scope="module")
def rendered(tmp_path_factory):
    """The tool's renders of one file, by precision: the bytes to match."""
    from conftest import test_signal
    folder = tmp_path_factory.mktemp("rendered")
    audio = test_signal()
    src = str(folder / "in.wav")
    write_wav(src, audio, RATE)
    options = ["--set"] + [f"{k}={v}" for k, v in SETTINGS.items()]
    for name, value, frame in AUTOMATION:
        options += ["--automate", f"{name}={value}@{frame}"]
    outputs = {}
    for precision in (32, 64):
        out = str(folder / f"out{precision}.wav")
        outputs[precision] = tool_render(OUR_BUILDS["vst2"], src, out, "--precision", str(precision),
                                         "--bits", str(precision), *options)
    return audio, src, outputs


@pytest.mark.parametrize("precision", [32, 64])
@pytest.mark.parametrize("format", ["builtin", "vst2", "vst3", "clap", "lv2"])
def test_process_gives_the_tools_bytes(rendered, format, precision):
    audio, _, outputs = rendered
    plugin = our(format)
    assert plugin.format == format
    if precision == 64 and format == "lv2":
        with pytest.raises(ValueError, match="no 64-bit processing"):
            plugin.process(audio, RATE, precision=64)
        return
    plugin.set(**SETTINGS)
    out = plugin.process(audio, RATE, precision=precision, automation=AUTOMATION)
    assert out.dtype == (np.float32 if precision == 32 else np.float64)
    assert same_bits(out, outputs[precision])
    # Again from the start: the same bytes, whatever ran before (automation
    # left its last values, as in any host: the settings are given again).
    plugin.set(**SETTINGS)
    assert same_bits(plugin.process(audio, RATE, precision=precision, automation=AUTOMATION),
                     outputs[precision])


@pytest.mark.parametrize("precision", [32, 64])
def test_render_file_gives_the_tools_bytes(rendered, tmp_path, precision):
    audio, src, outputs = rendered
    plugin = tarnwick.Tarnwick(**SETTINGS)
    out = str(tmp_path / "out.wav")
    automate = [(n, v, f) for n, v, f in AUTOMATION]
    figures = tarnwick.render_file(src, out, plugin, automate=automate, precision=precision,
                                   bits=precision)
    from conftest import read_wav
    assert same_bits(read_wav(out)[0], outputs[precision])
    assert figures["result"] == "rendered" and figures["frames"] == audio.shape[1]
    # Its settings, given to render_file instead of the plug-in, are the same.
    figures = tarnwick.render_file(src, out, None, set=SETTINGS, automate=automate,
                                   precision=precision, bits=precision)
    assert same_bits(read_wav(out)[0], outputs[precision])


def test_float64_input_is_rounded_as_a_files_samples(rendered):
    audio, _, outputs = rendered
    assert same_bits(tarnwick.Tarnwick(**SETTINGS).process(audio.astype(np.float64), RATE,
                                                           automation=AUTOMATION), outputs[32])
    # A view that is not contiguous is read as its values.
    wide = np.zeros((2, audio.shape[1] * 2), dtype=np.float32)
    wide[:, ::2] = audio
    assert same_bits(tarnwick.Tarnwick(**SETTINGS).process(wide[:, ::2], RATE, automation=AUTOMATION),
                     outputs[32])


@pytest.mark.parametrize("chunk", [1, 7, 512, 3000])
@pytest.mark.parametrize("format", ["builtin", "vst2"])
def test_streaming_in_chunks_equals_one_call(signal, format, chunk):
    audio = signal[:, :6000] if chunk > 1 else signal[:, :1500]
    whole = our(format).process(audio, RATE, block_size=256)
    plugin = our(format)
    pieces = [plugin.process(audio[:, at:at + chunk], RATE, block_size=256, reset=at == 0)
              for at in range(0, audio.shape[1], chunk)]
    assert same_bits(np.concatenate(pieces, axis=1), whole)


def test_mono_input_feeds_both_channels(signal):
    plugin = tarnwick.Tarnwick()
    mono = signal[0]
    assert same_bits(plugin.process(mono, RATE), plugin.process(np.stack([mono, mono]), RATE))


def test_reset_and_state(signal, tmp_path):
    plugin = tarnwick.Tarnwick(hell=0.7)
    first = plugin.process(signal, RATE)
    plugin.process(signal, RATE)
    plugin.reset()
    assert same_bits(plugin.process(signal, RATE, reset=False), first)
    state = plugin.state
    other = tarnwick.Tarnwick()
    other.state = state
    assert other.parameters["hell"].value == plugin.parameters["hell"].value
    assert same_bits(other.process(signal, RATE), first)
    preset = tmp_path / "p.fxp"
    plugin.save_preset(preset)
    assert preset.read_bytes() == state
    third = tarnwick.load(OUR_BUILDS["vst2"])
    third.load_preset(preset)
    assert same_bits(third.process(signal, RATE), first)
