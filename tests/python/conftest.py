"""What the Python package's tests share: where the build tree's programs and
plug-ins are (from the environment ctest gives them), WAV files to and from
arrays, and renders by the command-line tool to compare with."""
import os
import struct
import subprocess

import numpy as np
import pytest

BIN = os.environ.get("TARNWICK_BIN", "")
TOOL = os.path.join(BIN, "tarnwick")

# Our effect in each of its formats, as the build tree lays them out.
OUR_BUILDS = {
    "vst2": os.environ.get("TARNWICK_VST2", ""),
    "vst3": os.environ.get("TARNWICK_VST3", ""),
    "clap": os.environ.get("TARNWICK_CLAP", ""),
    "lv2": os.environ.get("TARNWICK_LV2", ""),
}
UNRULY = os.path.join(BIN, "unruly_plugin.so")


def write_wav(path, audio, rate):
    """audio (channels, frames) as a 32-bit float WAV file."""
    audio = np.atleast_2d(np.asarray(audio, dtype=np.float32))
    channels, frames = audio.shape
    data = audio.T.astype("<f4").tobytes()
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * 4, channels * 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_wav(path):
    """A float WAV file (32 or 64-bit) as (array (channels, frames), rate)."""
    with open(path, "rb") as f:
        raw = f.read()
    assert raw[:4] == b"RIFF" and raw[8:12] == b"WAVE", path
    at, fmt, data = 12, None, None
    while at + 8 <= len(raw):
        tag, size = raw[at:at + 4], struct.unpack("<I", raw[at + 4:at + 8])[0]
        body = raw[at + 8:at + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif tag == b"data":
            data = body
        at += 8 + size + (size & 1)
    _, channels, rate, _, _, bits = fmt
    samples = np.frombuffer(data, dtype="<f4" if bits == 32 else "<f8")
    return samples.reshape(-1, channels).T.copy(), rate


def tool_render(plugin, src, out, *options):
    """tarnwick render of src into out through plugin; its output's samples."""
    command = [TOOL, "render", "--quiet", src, out] + (["--plugin", plugin] if plugin else []) + list(options)
    subprocess.run(command, check=True, env=dict(os.environ, LC_ALL="C"))
    return read_wav(out)[0]


def test_signal(frames=9000, rate=44100, seed=3):
    """A stereo signal with a sine, noise and a burst, as float32."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames) / rate
    left = 0.5 * np.sin(2 * np.pi * 220 * t) + 0.1 * rng.standard_normal(frames)
    right = 0.3 * np.sin(2 * np.pi * 330 * t + 1) + 0.05 * rng.standard_normal(frames)
    left[frames // 2: frames // 2 + 200] *= 4
    return np.clip(np.stack([left, right]), -1, 1).astype(np.float32)


test_signal.__test__ = False


@pytest.fixture
def signal():
    return test_signal()


def same_bits(a, b):
    """Equal shapes and equal bytes: NaNs and signed zeros count."""
    a, b = np.asarray(a), np.asarray(b)
    return a.shape == b.shape and a.dtype == b.dtype and a.tobytes() == b.tobytes()
