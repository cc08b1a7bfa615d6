#pragma once
// What the supervisor needs of the operating system: writes and an end of the
// process that work in whatever state a crash left it; crash guards; and child
// processes that run one check each and send their findings back through a
// pipe. One implementation per platform (platform_posix.cpp, platform_windows.cpp).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tarnwick::validator::platform {

// The steady clock in nanoseconds, which deadlines are given in.
inline int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Writes to standard output without the C library's buffers.
void rawWrite(const char* text);
// Writes to a C runtime descriptor the same way.
void rawWriteTo(int descriptor, const char* bytes, size_t size);
// Ends the process without exit handlers: they belong to whoever else is in
// the process, the plug-in among them.
[[noreturn]] void endProcess(int status);

// Makes a crash of this process (a fault, an abort) call onCrash with what
// happened; onCrash does not return.
void guardThisProcess(void (*onCrash)(const char* reason));

// What a child process is told: which check to run, or that it holds the
// plug-in for the whole run (the session), the seed, and where to send its
// findings. Started children (Windows) get it as the value of the hidden
// option; a forked child (POSIX) needs only the channel.
struct ChildRole {
  bool session = false;      // runs every check, reporting each to its parent
  bool findsFormat = false;  // else: only finds the plug-in's format (see findFormat)
  int check = -1;            // else: this one, counted over the checks that run in child processes
  uint64_t seed = 0;
  uint64_t channel = 0;      // the platform's handle of the pipe's writing end
  std::string text() const;  // as the hidden option's value
  static bool parse(const std::string& text, ChildRole& role);
};

struct ChildEnd {
  enum Kind { NotStarted, Exited, Crashed, TimedOut } kind = NotStarted;
  std::string crash;  // for Crashed: what happened, in words
  long status = 0;    // for Exited: the platform's exit status
};

// Runs a child process and waits for it, killing it once the deadline
// (steady clock, 0: none; asked again after everything the child sends) has
// passed. A forked child calls childBody, which never returns; a started one
// gets role, its channel filled in. Everything the child sends goes to
// receive as it arrives.
ChildEnd runChild(const std::function<void()>& childBody, ChildRole role,
                  const std::function<int64_t()>& deadlineNs,
                  const std::function<void(const char* bytes, size_t size)>& receive);

// In a child process: where its findings go, and sending them.
void openChannel(uint64_t channel);
void sendToParent(const std::string& bytes);

// In a child process started for one check: a crash ends the process with a
// status that tells the parent what happened.
void guardStartedChild();

}  // namespace tarnwick::validator::platform
