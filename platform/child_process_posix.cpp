#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/child_process.h"

namespace tarnwick::platform {

void takeCrashesAsTheyCome() {
  for (int signal : kCrashSignals) std::signal(signal, SIG_DFL);
}

void sendToParent(const ChildLink& link, const std::string& bytes) {
  const int fd = static_cast<int>(link.channel);
  const char* at = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(fd, at, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    at += written;
    left -= static_cast<size_t>(written);
  }
}

std::string deathText(unsigned long code) {
  const int signal = static_cast<int>(code);
  const char* name = sigabbrev_np(signal);
  return "signal " + std::to_string(signal) + (name ? std::string(" (SIG") + name + ")" : "");
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && end_.kind == ChildEnd::Running) {
    ::kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (pipe_ >= 0) close(pipe_);
  if (pidfd_ >= 0) close(pidfd_);
  if (shared_) munmap(shared_, sharedBytes_);
}

bool ChildProcess::start(size_t sharedBytes, const std::function<int(const ChildLink&)>& body,
                         const std::string&, const std::string&, std::string& error) {
  sharedBytes_ = sharedBytes;
  void* shared =
      mmap(nullptr, sharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    error = std::strerror(errno);
    return false;
  }
  shared_ = shared;
  int fds[2];
  // Not inherited by the children started after this one, which would keep
  // its pipe open past its end.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) {
    error = std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (child == 0) {
    close(fds[0]);
    takeCrashesAsTheyCome();
    _exit(body(ChildLink{shared_, static_cast<uint64_t>(fds[1])}));
  }
  close(fds[1]);
  pid_ = child;
  pipe_ = fds[0];
  // Readable once the child has ended, so that its end is seen at once; -1
  // where the kernel has none (before Linux 5.3), and the end is then looked
  // for every millisecond once the pipe is closed.
#ifdef SYS_pidfd_open
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (pidfd_ >= 0) fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
#endif
  return true;
}

void ChildProcess::kill() {
  if (pid_ > 0 && end_.kind == ChildEnd::Running && !killed_) {
    ::kill(pid_, SIGKILL);
    killed_ = true;
  }
}

// Reads what is there, and reaps the child once its pipe is closed.
void ChildProcess::takeIn() {
  if (end_.kind != ChildEnd::Running) return;
  while (pipe_ >= 0) {
    char buffer[16384];
    const ssize_t n = read(pipe_, buffer, sizeof buffer);
    if (n > 0) {
      received_.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    close(pipe_);
    pipe_ = -1;
  }
  int status = 0;
  // A process the child started may hold the pipe open after the child's
  // end: the child's end is looked at either way.
  const pid_t reaped = waitpid(pid_, &status, WNOHANG);
  if (reaped != pid_) return;
  // What it sent just before its end.
  while (pipe_ >= 0) {
    char buffer[16384];
    const ssize_t n = read(pipe_, buffer, sizeof buffer);
    if (n <= 0) break;
    received_.append(buffer, static_cast<size_t>(n));
  }
  if (WIFSIGNALED(status))
    end_ = {ChildEnd::Died, static_cast<unsigned long>(WTERMSIG(status))};
  else
    end_ = {ChildEnd::Exited,
            static_cast<unsigned long>(WIFEXITED(status) ? WEXITSTATUS(status) : status)};
}

void waitForChildren(const std::vector<ChildProcess*>& children, int milliseconds) {
  std::vector<pollfd> fds;
  bool closedButRunning = false;
  for (ChildProcess* child : children) {
    if (child->end_.kind != ChildEnd::Running) continue;
    if (child->pipe_ >= 0) {
      fcntl(child->pipe_, F_SETFL, fcntl(child->pipe_, F_GETFL) | O_NONBLOCK);
      fds.push_back({child->pipe_, POLLIN, 0});
    }
    if (child->pidfd_ >= 0)
      fds.push_back({child->pidfd_, POLLIN, 0});
    else if (child->pipe_ < 0)
      closedButRunning = true;
  }
  // A child whose pipe is closed is about to end: looked at again soon.
  const int wait = closedButRunning ? std::min(milliseconds, 1) : milliseconds;
  if (poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) return;
  for (ChildProcess* child : children) child->takeIn();
}

}  // namespace tarnwick::platform
