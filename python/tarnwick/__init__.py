"""Plug-ins of every format on NumPy arrays: the tarnwick host as a Python module.

``tarnwick.load(path)`` loads a VST 2.4 module, a VST3 bundle or module, a
CLAP file or an LV2 plug-in's URI or bundle, as ``tarnwick render --plugin``
takes them; ``tarnwick.Tarnwick()`` is our own effect, running in this
process with no module file. A ``Plugin`` processes arrays of shape
``(channels, frames)``, keeps and loads FXP presets, and pickles as its path,
format, state and parameter values, so that it travels to other processes.

Every instance is made with the C library's generator reset (``srand(1)``)
just before, as the command-line tool makes it, so its output does not
depend on what ran before. The interpreter's lock is released while a
plug-in loads and processes and while files render: plug-ins in several
threads run in parallel, and one plug-in used by two threads serves one at a
time.

A plug-in that crashes ends the Python process with it, as in any program
that loads it, unless it was loaded with ``isolated=True``: it then runs in a
helper process of its own, and its crash raises ``PluginCrashed`` (a hang
past ``timeout`` seconds, ``PluginTimeout``) while the interpreter goes on.
"""

import json as _json
import math as _math
import numbers as _numbers
import os as _os
import warnings as _warnings
from collections.abc import Sequence as _Sequence

import numpy as _np

from . import _tarnwick
from ._errors import Error, PluginCrashed, PluginLoadError, PluginTimeout

__all__ = [
    "Error", "PluginLoadError", "PluginCrashed", "PluginTimeout",
    "Parameter", "Parameters", "Plugin",
    "load", "Tarnwick", "render_file", "render_manifest", "loudness",
]

_MAX_BLOCK = _tarnwick.max_block


def _real(value, what):
    """value as a float, or ValueError naming what it is for."""
    if isinstance(value, bool) or not isinstance(value, _numbers.Real):
        raise ValueError(f"{what} must be a number, not {value!r}")
    return float(value)


def _whole(value, what, low, high):
    if isinstance(value, bool) or not isinstance(value, _numbers.Integral):
        raise ValueError(f"{what} must be a whole number, not {value!r}")
    if not low <= int(value) <= high:
        raise ValueError(f"{what} goes from {low} to {high}, not {value}")
    return int(value)


def _unit_value(value, name):
    v = _real(value, f"the value for {name!r}")
    if not (0.0 <= v <= 1.0):
        raise ValueError(f"the value {value!r} for {name!r} is out of range: parameter values go from 0 to 1")
    return v


def _timeout(timeout):
    if timeout is None:
        return 0.0
    t = _real(timeout, "timeout")
    if not (t > 0 and _math.isfinite(t)):
        raise ValueError(f"timeout is a number of seconds above 0, not {timeout!r}")
    return t


class Parameter:
    """One parameter of a plug-in: ``index``, ``id`` (VST3 and CLAP; else
    None), ``name``, ``label`` (its unit, "" for none), ``value`` (0 to 1,
    settable, as ``--set`` sets it) and ``display`` (the value as the
    plug-in shows it, or None)."""

    __slots__ = ("_plugin", "index", "id", "name", "label", "symbol")

    def __init__(self, plugin, index):
        self._plugin = plugin
        self.index = index
        self.name, self.label, self.id, self.symbol = plugin._object.parameter_info(index)

    @property
    def value(self):
        return self._plugin._object.parameter_value(self.index)

    @value.setter
    def value(self, value):
        self._plugin._object.set_parameter_value(self.index, _unit_value(value, self.name))

    @property
    def display(self):
        return self._plugin._object.parameter_display(self.index)

    def __repr__(self):
        return f"<Parameter {self.index} {self.name!r} = {self.value!r}>"


class Parameters(_Sequence):
    """A plug-in's parameters, by index or by name with the rules of
    ``--set``: any case, a prefix that fits one parameter alone, ``_`` for a
    blank (for LV2 also the port's symbol). An unknown name is a KeyError
    that lists the names."""

    def __init__(self, plugin):
        self._plugin = plugin
        self._items = [Parameter(plugin, i) for i in range(plugin._object.parameter_count())]

    def __len__(self):
        return len(self._items)

    def __getitem__(self, key):
        if isinstance(key, str):
            return self._items[self._plugin._object.find_parameter(key)]
        return self._items[key]

    def __contains__(self, key):
        if isinstance(key, str):
            try:
                self[key]
            except KeyError:
                return False
            return True
        return key in self._items

    def __repr__(self):
        return "Parameters([" + ", ".join(repr(p.name) for p in self._items) + "])"


class Plugin:
    """A plug-in instance: made by ``tarnwick.load`` or ``tarnwick.Tarnwick``."""

    def __init__(self, _object):
        self._object = _object
        self._parameters = None

    # What the plug-in is.
    name = property(lambda self: self._object.name, doc="The plug-in's name, as it gives it.")
    vendor = property(lambda self: self._object.vendor, doc="Its maker's name, as it gives it.")
    format = property(lambda self: self._object.format,
                      doc='"vst2", "vst3", "clap", "lv2", or "builtin" for tarnwick.Tarnwick().')
    path = property(lambda self: self._object.path or None,
                    doc="What it was loaded from; None for the built-in effect.")
    isolated = property(lambda self: self._object.isolated,
                        doc="Whether it runs in a helper process of its own.")
    latency = property(lambda self: self._object.latency,
                       doc="The frames by which its output lags its input, as it reports them.")
    tail = property(lambda self: self._object.tail,
                    doc="The frames it goes on sounding after its input ends: None when it does not "
                        "say, 0 for none, math.inf for never ending.")

    @property
    def parameters(self):
        """The plug-in's parameters (a ``Parameters`` sequence)."""
        if self._parameters is None:
            self._parameters = Parameters(self)
        return self._parameters

    def set(self, **settings):
        """Sets parameters by name as ``--set`` does: ``plugin.set(hell=0.8, h_meat=0.3)``."""
        for name, value in settings.items():
            index = self._object.find_parameter(name)
            self._object.set_parameter_value(index, _unit_value(value, name))

    def process(self, audio, sample_rate, *, block_size=512, precision=32, automation=None,
                reset=True):
        """Processes audio of shape ``(channels, frames)``, or ``(frames,)`` for
        mono, of any float dtype, in calls of at most ``block_size`` frames at
        ``sample_rate``, and returns a new array of shape ``(outputs, frames)``:
        float32 for ``precision=32``, float64 for 64.

        One or two channels feed the plug-in as a file's do in ``tarnwick
        render`` (a mono one both inputs); as many channels as it has inputs
        feed them one to one. ``automation`` is a list of ``(name, value,
        frame)``: from that frame of this call on, the parameter has the value,
        as ``--automate`` sets it (and keeps it after the call, as in any
        host). With ``reset=True`` (the default) the
        plug-in starts from the state it was made in; with ``reset=False`` it
        goes on from the previous call, so that audio given in pieces comes
        out as it would in one call. Contiguous float32 and float64 arrays are
        read where they are.
        """
        array = _np.asarray(audio)
        if array.dtype.kind != "f":
            raise ValueError(f"audio must be an array of floats, not of {array.dtype}")
        if array.ndim not in (1, 2):
            raise ValueError(f"audio must have the shape (channels, frames) or (frames,), not {array.shape}")
        channels = 1 if array.ndim == 1 else array.shape[0]
        if array.ndim == 2 and not 1 <= channels <= _tarnwick.max_channels:
            raise ValueError(f"audio has {channels} channels; give 1 to {_tarnwick.max_channels}")
        inputs = self._object.input_count()
        if channels > 2 and channels != inputs:
            raise ValueError(f"audio has {channels} channels and the plug-in {inputs} inputs; "
                             f"give 1, 2 or {inputs} channels")
        rate = _real(sample_rate, "sample_rate")
        if not (rate > 0 and _math.isfinite(rate)):
            raise ValueError(f"sample_rate must be above 0 Hz, not {sample_rate!r}")
        block = _whole(block_size, "block_size", 1, _MAX_BLOCK)
        if precision not in (32, 64) or isinstance(precision, bool):
            raise ValueError(f"precision is 32 or 64, not {precision!r}")
        if array.dtype not in (_np.float32, _np.float64):
            array = array.astype(_np.float64)
        frames = array.shape[-1]
        changes = []
        for change in automation or ():
            try:
                name, value, frame = change
            except (TypeError, ValueError):
                raise ValueError(f"an automation change is (name, value, frame), not {change!r}") from None
            index = name if isinstance(name, int) and not isinstance(name, bool) else None
            if index is None:
                index = self._object.find_parameter(str(name))
            elif not 0 <= index < len(self.parameters):
                raise KeyError(f"there is no parameter {index}: indices go from 0 to {len(self.parameters) - 1}")
            at = _whole(frame, f"the frame of {name!r}", 0, 2**62)
            if at >= frames:
                _warnings.warn(f"automation of {name!r} at frame {at} is past the end of the audio "
                               f"({frames} frames)", stacklevel=2)
            changes.append((index, _unit_value(value, name), at))
        return self._object.process(array, rate, block, precision, changes, bool(reset))

    def reset(self):
        """Back to the state it was made in: the next ``process`` starts afresh,
        whatever its ``reset``."""
        self._object.reset()

    @property
    def state(self):
        """The plug-in's program as the bytes of an FXP preset; settable."""
        return self._object.state()

    @state.setter
    def state(self, data):
        for message in self._object.set_state(bytes(data)):
            _warnings.warn(message, stacklevel=2)

    def load_preset(self, path):
        """Loads an FXP preset, as ``--preset`` does (its warnings as Python warnings)."""
        for message in self._object.load_preset(_os.fspath(path)):
            _warnings.warn(message, stacklevel=2)

    def save_preset(self, path):
        """Saves the program as an FXP preset, as ``--save-preset`` does: the file
        appears whole or not at all."""
        self._object.save_preset(_os.fspath(path))

    def __reduce__(self):
        try:
            state = self._object.state()
        except Error:
            state = None
        values = [self._object.parameter_value(i) for i in range(self._object.parameter_count())]
        return (_restore, (self._object.path, self._object.format, state, values,
                           self._object.isolated, self._object.timeout or None))

    def __repr__(self):
        where = f" from {self.path!r}" if self.path else ""
        return f"<tarnwick.Plugin {self.name!r} ({self.format}){where}>"


def _restore(path, format, state, values, isolated, timeout):
    """A fresh plug-in with a pickled one's state."""
    plugin = Tarnwick() if format == "builtin" else load(path, isolated=isolated, timeout=timeout)
    if state is not None:
        plugin._object.set_state(state)
    else:
        for index, value in enumerate(values):
            plugin._object.set_parameter_value(index, value, as_setting=False)
    return plugin


def load(path, *, isolated=False, timeout=None):
    """Loads the plug-in at path (a VST 2.4 module, a VST3 bundle or module, a
    CLAP file, an LV2 URI or bundle). With ``isolated=True`` (or a
    ``timeout``) it runs in a helper process of its own: its crash raises
    ``PluginCrashed``, any call of it longer than ``timeout`` seconds
    ``PluginTimeout`` (loading is limited to ``timeout``, else 30 s).
    Raises ``PluginLoadError`` with the tool's message."""
    limit = _timeout(timeout)
    return Plugin(_tarnwick.PluginObject.open(_os.fspath(path), bool(isolated) or limit > 0, limit))


def Tarnwick(**settings):
    """Our own effect, running in this process with no module file: the same
    output as its plug-in builds. Settings by name, as ``Plugin.set``."""
    plugin = Plugin(_tarnwick.PluginObject.builtin())
    plugin.set(**settings)
    return plugin


def _texts(settings, what):
    out = []
    for name, value in (settings or {}).items():
        out.append(f"{name}={_real(value, f'the value for {name!r}')!r}")
    return out


def render_file(input, output, plugin=None, *, set=None, automate=None, block_size=512,
                precision=32, format=None, bits=None, tail=None):
    """Renders the audio file input through plugin (a ``Plugin``, its state
    as it stands; None for our effect) into output, as ``tarnwick render``
    does, and returns the file's figures as ``render --json`` gives them.

    ``set`` is a dict of settings by name; ``automate`` a list of ``(name,
    value, time)`` with time in frames or as a text of seconds ("1.5s");
    ``format`` and ``bits`` choose the output's format; ``tail`` is None,
    "auto" or seconds. The output appears whole or not at all."""
    if plugin is not None and not isinstance(plugin, Plugin):
        raise ValueError(f"plugin must be a tarnwick.Plugin or None, not {plugin!r}")
    request = _tarnwick.RenderRequest()
    request.input = _os.fspath(input)
    request.output = _os.fspath(output)
    request.plugin = plugin._object if plugin is not None else None
    request.settings = _texts(set, "set")
    request.automation = [f"{n}={_real(v, f'the value for {n!r}')!r}@{t}" for n, v, t in (automate or ())]
    request.block = _whole(block_size, "block_size", 1, _MAX_BLOCK)
    if precision not in (32, 64) or isinstance(precision, bool):
        raise ValueError(f"precision is 32 or 64, not {precision!r}")
    request.precision = precision
    request.format = format or ""
    request.bits = None if bits is None else _whole(bits, "bits", 0, 64)
    request.tail = "" if tail is None else str(tail)
    return _json.loads(_tarnwick.render_file(request))


def render_manifest(path, *, output_folder=None, jobs=None, isolate=False, timeout=None,
                    status=None, resume=False):
    """Renders the jobs of a manifest (JSON Lines, one job a line) as
    ``tarnwick render --manifest`` does, ``jobs`` at a time (default: the
    number of cores), and returns each job's journal line as a dict. Jobs
    that name no plug-in go through our effect."""
    request = _tarnwick.ManifestRequest()
    request.manifest = _os.fspath(path)
    request.output_folder = "" if output_folder is None else _os.fspath(output_folder)
    request.status = "" if status is None else _os.fspath(status)
    request.jobs = _whole(jobs, "jobs", 1, 256) if jobs is not None else max(1, min(_os.cpu_count() or 1, 256))
    request.isolate = bool(isolate)
    request.timeout = _timeout(timeout)
    request.resume = bool(resume)
    return [_json.loads(line) for line in _tarnwick.render_manifest(request)]


def loudness(audio, sample_rate):
    """The integrated loudness (LUFS), loudness range (LU), sample peak (dBFS)
    and true peak (dBTP) of audio (shape ``(channels, frames)`` or
    ``(frames,)``) over all its channels, as ``tarnwick render`` measures
    them; None for a figure there is none of (silence's loudness)."""
    array = _np.asarray(audio)
    if array.dtype.kind != "f":
        raise ValueError(f"audio must be an array of floats, not of {array.dtype}")
    if array.ndim not in (1, 2):
        raise ValueError(f"audio must have the shape (channels, frames) or (frames,), not {array.shape}")
    return _json.loads(_tarnwick.loudness(array, _real(sample_rate, "sample_rate")))
