#pragma once
// Child processes that do one piece of work each and send its outcome back,
// several at once, any of which may crash, hang or be killed. Each has a
// pipe to its parent and a small block of memory both see (for figures the
// parent reads while the child works, and that survive its death). On POSIX
// the child is this process forked; on Windows, this program started again
// with its own command line and one more option, whose value tells the child
// its handles.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::platform {

// The child's side: the memory it shares with its parent and its pipe.
struct ChildLink {
  void* shared = nullptr;
  uint64_t channel = 0;  // the platform's handle of the pipe's writing end
};

// Sends bytes to the parent, whole.
void sendToParent(const ChildLink& link, const std::string& bytes);

#ifndef _WIN32
// The signals a crash raises.
inline constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// In a forked child: the crash signals back at their default, whatever
// handler the parent had (a sanitizer's, one of its own), so that the child
// dies of a crash and its parent can say which.
void takeCrashesAsTheyCome();
#endif

#ifdef _WIN32
// In a child started by ChildProcess: its link from the value of its option
// (what follows the '='), and the tag its parent gave it; false for a value
// that is not one.
bool openChildLink(const std::string& value, size_t sharedBytes, std::string& tag, ChildLink& link);
#endif

// How a child ended.
struct ChildEnd {
  enum Kind { Running, Exited, Died } kind = Running;
  // Exited: the exit status; Died: the signal (POSIX) or the exception code
  // (Windows).
  unsigned long code = 0;
};

// What killed a child, in words: "signal 11 (SIGSEGV)", "exception
// 0xC0000005 (access violation)".
std::string deathText(unsigned long code);

class ChildProcess {
 public:
  ChildProcess() = default;
  // Kills the child if it still runs, and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the child with sharedBytes of shared memory, zeroed. On POSIX
  // the child runs body and ends with its value as the exit status, without
  // exit handlers; on Windows it is this program with `option`=VALUE added
  // to its command line, VALUE holding tag and the handles (see
  // openChildLink), and body is not used. False, with error, if no child
  // could be started.
  bool start(size_t sharedBytes, const std::function<int(const ChildLink&)>& body,
             const std::string& option, const std::string& tag, std::string& error);

  void* shared() const { return shared_; }
  // Everything the child has sent so far.
  const std::string& received() const { return received_; }
  // Running until the child has ended and everything it sent was taken in.
  const ChildEnd& end() const { return end_; }
  // Ends the child at once (its end is then Died, or what it had ended with).
  void kill();

 private:
  friend void waitForChildren(const std::vector<ChildProcess*>&, int);
  void takeIn();

  void* shared_ = nullptr;
  size_t sharedBytes_ = 0;
  std::string received_;
  ChildEnd end_;
#ifdef _WIN32
  void* process_ = nullptr;
  void* pipe_ = nullptr;
  void* mapping_ = nullptr;
#else
  int pid_ = -1;
  int pipe_ = -1;
  int pidfd_ = -1;  // readable once the child has ended
#endif
  bool killed_ = false;
};

// Waits at most milliseconds for any of the children to send something or
// end, taking in what they sent and noting how they ended.
void waitForChildren(const std::vector<ChildProcess*>& children, int milliseconds);

}  // namespace tarnwick::platform
