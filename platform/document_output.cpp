#include "platform/document_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tarnwick::platform {
namespace {

#ifdef _WIN32
// The C runtime's descriptor and the system's standard handle both: plug-ins
// with C runtimes of their own, and started processes, take the handle.
void pointStandardOutputAt(int descriptor) {
  _dup2(descriptor, 1);
  SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
}
#else
void pointStandardOutputAt(int descriptor) {
  while (dup2(descriptor, STDOUT_FILENO) < 0 && errno == EINTR) {
  }
}
#endif

}  // namespace

DocumentOutput::DocumentOutput() {
  std::fflush(stdout);
#ifdef _WIN32
  kept_ = _dup(1);
#else
  kept_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
#endif
  if (kept_ < 0)
    throw std::runtime_error(std::string("cannot keep standard output: ") + std::strerror(errno));
  pointStandardOutputAt(2);
}

DocumentOutput::~DocumentOutput() { release(); }

void DocumentOutput::release() {
  if (kept_ < 0) return;
  std::fflush(stdout);
  pointStandardOutputAt(kept_);
#ifdef _WIN32
  _close(kept_);
#else
  close(kept_);
#endif
  kept_ = -1;
}

}  // namespace tarnwick::platform
