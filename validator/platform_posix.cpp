/*
 * Runs checks in forked children and reports crashes through signal handlers. runChild gives the
 * child the writing end of a pipe, which sendToParent uses through gChannel, and the parent passes
 * on what arrives while it watches the deadline and the child's end. Output goes straight to
 * write, past the C library's buffers, so it can be used from a crash handler. guardThisProcess
 * reports a crash from inside the process, whereas a child's crash is read from its wait status.
 */
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/child_process.h"
#include "validator/platform.h"

namespace tarnwick::validator::platform {
namespace {

using ::tarnwick::platform::kCrashSignals;
void (*gOnCrash)(const char*) = nullptr;
int gChannel = -1;

const char* crashText(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "the plug-in crashed (segmentation fault: a bad memory access)";
    case SIGBUS:
      return "the plug-in crashed (bus error)";
    case SIGFPE:
      return "the plug-in crashed (arithmetic exception)";
    case SIGILL:
      return "the plug-in crashed (illegal instruction)";
    case SIGABRT:
      return "the plug-in aborted the process";
    default:
      return "the plug-in crashed";
  }
}

extern "C" void onCrashSignal(int signal) { gOnCrash(crashText(signal)); }

// write may take only part of the bytes: if 4096 of 10000 go out, the next turn offers the
// remaining 5904. An error drops the rest.
void writeAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
}

}  // namespace

void rawWrite(const char* text) { writeAll(STDOUT_FILENO, text, std::strlen(text)); }

void rawWriteTo(int descriptor, const char* bytes, size_t size) {
  writeAll(descriptor, bytes, size);
}

void endProcess(int status) { _exit(status); }

void guardThisProcess(void (*onCrash)(const char* reason)) {
  // Set before the handlers are installed, because onCrashSignal calls it without a null test.
  gOnCrash = onCrash;
  // Its own stack, so that a stack overflow can still be reported.
  static std::vector<char> alternate(1 << 16);
  stack_t ss = {};
  ss.ss_sp = alternate.data();
  ss.ss_size = alternate.size();
  sigaltstack(&ss, nullptr);
  struct sigaction action = {};
  action.sa_handler = onCrashSignal;
  // Without this flag the handler would run on the ordinary stack and the alternate one would go
  // unused.
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int s : kCrashSignals) sigaction(s, &action, nullptr);
}

// A forked child dies of a crash, and its parent reports it.
void guardStartedChild() { ::tarnwick::platform::takeCrashesAsTheyCome(); }

void openChannel(uint64_t channel) { gChannel = static_cast<int>(channel); }

void sendToParent(const std::string& bytes) { writeAll(gChannel, bytes.data(), bytes.size()); }

ChildEnd runChild(const std::function<void()>& childBody, ChildRole,
                  const std::function<int64_t()>& deadlineNs,
                  const std::function<void(const char*, size_t)>& receive) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  // Text still in the buffers would be copied by the fork and could be printed twice.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  if (child == 0) {
    close(fds[0]);
    // The channel to this process's own parent is not the child's to hold
    // open: its parent must see this process end when it ends.
    if (gChannel >= 0) close(gChannel);
    openChannel(static_cast<uint64_t>(fds[1]));
    guardStartedChild();
    childBody();
    _exit(0);
  }
  // The parent must give up its copy of the writing end, or read would never report the end of the
  // pipe.
  close(fds[1]);
  bool timedOut = false, reaped = false;
  int status = 0;
  for (;;) {
    struct pollfd pfd = {fds[0], POLLIN, 0};
    // Waits a second at most, so the deadline is asked for again and a child that ended silently
    // is noticed.
    int waitMs = 1000;
    if (const int64_t deadline = deadlineNs(); deadline != 0) {
      // Whole milliseconds, rounded towards zero: with 0.9 ms left this is 0 and counts as passed.
      const int64_t left = (deadline - nowNs()) / 1000000;
      if (left <= 0) {
        timedOut = true;
        break;
      }
      waitMs = static_cast<int>(std::min<int64_t>(left, 1000));
    }
    const int ready = poll(&pfd, 1, waitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      // A process the child started may hold the pipe open after the child's end.
      if (waitpid(child, &status, WNOHANG) == child) {
        reaped = true;
        break;
      }
      continue;
    }
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    receive(buffer, static_cast<size_t>(n));
  }
  if (reaped) {
    // What it sent before its end.
    for (char buffer[4096];;) {
      // Takes only what is ready now; a plain read could block for as long as some other process
      // holds the pipe open.
      struct pollfd pfd = {fds[0], POLLIN, 0};
      if (poll(&pfd, 1, 0) <= 0) break;
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      receive(buffer, static_cast<size_t>(n));
    }
  }
  close(fds[0]);
  if (timedOut) kill(child, SIGKILL);
  // Collects the child unless the loop already did, and tries again when a signal interrupts the
  // wait.
  while (!reaped && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Tested before the status, since the SIGKILL sent above would otherwise be reported as a crash.
  if (timedOut) return {ChildEnd::TimedOut, {}, 0};
  if (WIFSIGNALED(status)) return {ChildEnd::Crashed, crashText(WTERMSIG(status)), 0};
  return {ChildEnd::Exited, {}, WIFEXITED(status) ? WEXITSTATUS(status) : status};
}

}  // namespace tarnwick::validator::platform
