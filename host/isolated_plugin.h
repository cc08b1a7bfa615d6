#pragma once
// A plug-in loaded and run by a process of its own (the tarnwick-plugin-host
// program), so that its crashing, ending that process or hanging costs this
// object alone: the calling process, which may be an interpreter with
// threads of its own, goes on. Linux only.
//
// The helper is started with posix_spawn, never by forking the caller, and
// is given a socket and a block of memory as inherited descriptors, nothing
// else. Each call is a request on the socket and its answer; audio is not
// sent but written into and read from the memory both map, which prepare
// sizes (inputs and outputs, maxFrames each, 8 bytes a sample), so that a
// process call is one small message each way. After prepare, a process call
// allocates nothing (its buffers are kept; one with more parameter changes
// than any before grows them once), but it makes system calls by nature: a
// send, a receive and the waits between them.
//
// What cannot change is taken from one description at load and answered
// here: the format, identity, persistent ID, channel counts, 64-bit
// processing, the parameter count, whether presets are kept, and the names,
// symbols and IDs of the first kMaxListedParameters parameters. Those stay
// answered once the helper is dead; every other call then returns at once
// (0, "", false; a process call writes silence) and processingFailed is true
// with the death's text. Nothing here throws.
//
// The plug-in sees buffers of its own, apart from the caller's: one that
// writes into its inputs changes nothing the caller sees, and a buffer the
// caller gives as both an input and an output reaches it as two.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "host/plugin.h"

namespace tarnwick::host {

struct IsolatedDeath {
  enum Kind { Crashed, TimedOut } kind = Crashed;
  // "signal 11 (SIGSEGV)", "exited with status 3", "no answer within 2 s",
  // "threw an exception: ..." (the helper then ends with a status of its own).
  std::string text;
  unsigned long code = 0;  // the signal, or the exit status; 0 for TimedOut
};

struct IsolationOptions {
  std::string helperPath;  // the tarnwick-plugin-host program to start
  double loadSeconds =
      kDefaultLoadTimeoutSeconds;  // loading and the first description; 0: no limit
};

class IsolatedPlugin : public Plugin {
 public:
  // Every later call waits for the helper at most until `deadline`; none: no
  // limit. A call that meets it kills the helper (death() is then TimedOut,
  // its text the time from this call to the deadline).
  virtual void limitCalls(std::optional<std::chrono::steady_clock::time_point> deadline) = 0;
  // How the helper ended, once it has crashed, ended or missed a deadline
  // (it is then killed and reaped); none while alive.
  virtual std::optional<IsolatedDeath> death() const = 0;
};

// Starts the helper, which loads the plug-in at path with host::openPlugin
// (the generator reset just before, as there). Null, with error (the
// helper's own message for a plug-in that does not load, as openPlugin words
// it, or why the helper could not be started), or with death set too when
// the helper crashed or hung while loading. The object's destructor asks the
// helper to end, kills it after a short wait, and reaps it.
std::unique_ptr<IsolatedPlugin> openIsolatedPlugin(const std::string& path,
                                                   const IsolationOptions& options,
                                                   std::string& error,
                                                   std::optional<IsolatedDeath>& death);

}  // namespace tarnwick::host
