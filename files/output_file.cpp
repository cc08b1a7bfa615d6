#include "files/output_file.h"

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif


#include "platform/utf8_paths.h"

namespace tarnwick::files {
namespace {

// The temporary files in progress, for the interrupt handler; fixed storage so
// that the handler touches no allocator.
constexpr int kMaxPending = 4;
constexpr size_t kMaxPath = 4096;
char pendingPaths[kMaxPending][kMaxPath];
std::atomic<bool> pendingUsed[kMaxPending];
std::once_flag handlersInstalled;

extern "C" void removePendingAndExit(int signal) {
  for (int i = 0; i < kMaxPending; ++i)
    if (pendingUsed[i].load()) platform::removeFile(pendingPaths[i]);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void installHandlers() {
  std::signal(SIGINT, removePendingAndExit);
  std::signal(SIGTERM, removePendingAndExit);
#ifndef _WIN32
  std::signal(SIGHUP, removePendingAndExit);
#endif
}

int remember(const std::string& path) {
  std::call_once(handlersInstalled, installHandlers);
  if (path.size() >= kMaxPath) return -1;
  // Files are made one at a time, by the main thread.
  for (int i = 0; i < kMaxPending; ++i) {
    if (pendingUsed[i].load()) continue;
    std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
    pendingUsed[i] = true;
    return i;
  }
  return -1;
}

void forget(const std::string& path) {
  for (int i = 0; i < kMaxPending; ++i)
    if (pendingUsed[i].load() && path == pendingPaths[i]) pendingUsed[i] = false;
}

std::string fileNameOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string absolute(const std::string& path) {
#ifdef _WIN32
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = GetFullPathNameW(platform::widened(path).c_str(), MAX_PATH * 4, buffer, nullptr);
  std::string full = (n > 0 && n < MAX_PATH * 4) ? platform::narrowed(std::wstring(buffer, n)) : path;
  for (char& c : full) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return full;
#else
  // The folder may be resolved; the file itself may not exist yet.
  std::string dir = platform::directoryOf(path);
  char* real = realpath(dir.c_str(), nullptr);
  if (!real) return path;
  std::string full = std::string(real) + "/" + fileNameOf(path);
  std::free(real);
  return full;
#endif
}

}  // namespace

TemporaryOutput::TemporaryOutput(std::string target) : target_(std::move(target)) {
  const std::string dir = platform::directoryOf(target_);
  const std::string stem = (dir == "." && target_.find_first_of("/\\") == std::string::npos)
                               ? "." + fileNameOf(target_)
                               : dir + "/." + fileNameOf(target_);
#ifdef _WIN32
  for (int attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
    std::string candidate = stem + ".partial-" + std::to_string(_getpid()) + "-" +
                            std::to_string(GetTickCount() + static_cast<unsigned>(attempt));
    HANDLE h = CreateFileW(platform::widened(candidate).c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      temporary_ = candidate;
    } else if (GetLastError() != ERROR_FILE_EXISTS) {
      break;
    }
  }
  if (temporary_.empty()) throw FileError("cannot create a temporary file beside " + target_);
#else
  std::string pattern = stem + ".partial-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0)
    throw FileError("cannot create a temporary file beside " + target_ + ": " + std::strerror(errno));
  // mkstemp makes the file private; the finished file gets the usual rights.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  temporary_ = name.data();
#endif
  remember(temporary_);
}

TemporaryOutput::~TemporaryOutput() {
  if (!committed_) platform::removeFile(temporary_);
  forget(temporary_);
}

void TemporaryOutput::commit() {
  std::string reason;
  if (!platform::renameFile(temporary_, target_, reason)) {
    throw FileError("cannot write " + target_ + ": " + reason);
  }
  committed_ = true;
}

void writeFileWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  TemporaryOutput out(path);
  std::FILE* f = platform::openFile(out.path(), "wb");
  if (!f) throw FileError("cannot write " + path + ": " + std::strerror(errno));
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) throw FileError("cannot write " + path + ": " + std::strerror(errno));
  out.commit();
}

bool sameFile(const std::string& a, const std::string& b) {
#ifndef _WIN32
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
  return absolute(a) == absolute(b);
}

}  // namespace tarnwick::files
