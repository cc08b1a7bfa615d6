"""What the Python benchmarks share: the CPU's name as figures are reported
with it, and audio written as a 32-bit float WAV file."""
import platform
import struct

import numpy as np


def cpu_name():
    """The model name, with the family and model numbers that tell cores apart."""
    fields = {}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                key, _, value = line.partition(":")
                fields.setdefault(key.strip(), value.strip())
    except OSError:
        return platform.processor() or "unknown"
    return (f"{fields.get('model name', 'unknown')} "
            f"(family {fields.get('cpu family', '?')}, model {fields.get('model', '?')})")


def write_float_wav(path, audio, rate):
    """audio, (channels, frames), as a 32-bit float WAV file."""
    audio = np.atleast_2d(audio)
    channels = audio.shape[0]
    data = audio.T.astype("<f4").tobytes()
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * 4, channels * 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)
