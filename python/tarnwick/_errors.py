"""The exceptions the tarnwick package raises."""


class Error(Exception):
    """The base of every error of tarnwick's own (bad values are ValueError,
    unknown parameter names KeyError)."""


class PluginLoadError(Error):
    """A plug-in that could not be loaded, with the tool's message."""


class PluginCrashed(Error):
    """A plug-in loaded with isolated=True crashed or ended its process.

    Attributes: ``death`` (what ended it, "signal 11 (SIGSEGV)"), ``code``
    (the signal or exit status) and ``frames`` (of the call it died in,
    processed by then). The plug-in object is of no further use: load the
    plug-in again."""

    death = ""
    code = 0
    frames = 0


class PluginTimeout(Error):
    """A plug-in loaded with isolated=True gave no answer within its
    timeout; its process was stopped. ``frames``: of the call, processed by
    then."""

    frames = 0
