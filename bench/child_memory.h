#pragma once
// The memory benchmarks' way of running the tool: in a child process of its
// own, whose peak resident memory (ru_maxrss) is then read from wait4().

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/utf8_paths.h"

namespace tarnwick::bench {

struct ChildRun {
  bool ok = false;  // exited with status 0
  double peakMiB = 0.0;
  double seconds = 0.0;
};

// The tool beside this program.
inline std::string toolBeside() {
  return platform::directoryOf(platform::executablePath()) + "/tarnwick";
}

// The program with args, and the child's peak resident memory.
inline ChildRun runChild(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  ChildRun run;
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return run;
}

}  // namespace tarnwick::bench
