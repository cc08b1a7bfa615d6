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
#include <fcntl.h>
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

// The temporary files in progress, for the signal handlers and the exception
// filter: fixed storage, in the form the system's removal call takes, so that
// removing them touches no allocator and no lock. Outputs are made on any
// thread; a slot is claimed, filled and only then marked ready, so that a
// handler never sees half a name.
#ifdef _WIN32
using PathChar = wchar_t;
#else
using PathChar = char;
#endif
constexpr size_t kMaxPath = 4096;
enum SlotState : int { kFree, kFilling, kReady };
PathChar pendingPaths[kMaxPendingOutputs][kMaxPath];
std::atomic<int> pendingState[kMaxPendingOutputs];
std::once_flag handlersInstalled;

// An interruption that arrives while a file is being copied into place is
// held until the copy is complete, so that no output is left half-written;
// one that arrives between a temporary file's making and its entry among the
// pending ones, until it is entered, so that it is removed too.
std::atomic<int> interruptionHolds{0};
std::atomic<int> heldSignal{0};

void removePending() {
  for (int i = 0; i < kMaxPendingOutputs; ++i) {
    if (pendingState[i].load() != kReady) continue;
#ifdef _WIN32
    DeleteFileW(pendingPaths[i]);
#else
    unlink(pendingPaths[i]);
#endif
  }
}

#ifndef _WIN32
// The signals that end the process by default and come from outside it (or
// from a timer or limit), which wait for a copy in progress: the
// interruptions, and those whose default is the end of the process that
// the tool may meet (a CPU time limit, a user's or a timer's signal).
constexpr int kInterruptions[] = {
    SIGINT,    SIGTERM, SIGHUP,  SIGPIPE,   SIGQUIT, SIGUSR1,
    SIGUSR2,   SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};
// The crashes: raised by the processor or by the code itself.
constexpr int kCrashes[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
#endif

bool isInterruption(int signal) {
#ifdef _WIN32
  return signal == SIGINT || signal == SIGTERM;
#else
  for (int each : kInterruptions)
    if (signal == each) return true;
#ifdef SIGRTMIN
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) return true;
#endif
  return false;
#endif
}

// True if the signal is to wait for a copy in progress: an interruption, or
// any signal another process sent (a crash's signal sent by kill is no fault
// of the code it lands in, and may come between a temporary file's making
// and its entry among the pending ones).
bool holdsSignal(int signal, bool sentByAnotherProcess = false) {
  if (!(isInterruption(signal) || sentByAnotherProcess) || interruptionHolds.load() == 0)
    return false;
  heldSignal.store(signal);
  return true;
}

#ifdef _WIN32

// Runs on the console's control thread (SIGINT) or where abort was called.
extern "C" void removePendingAndEnd(int signal) {
  if (holdsSignal(signal)) return;
  removePending();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// A crash: the process ends with the exception's code, as it would have,
// without the system's (or wine's) debugger being started first.
LONG WINAPI removePendingAfterCrash(EXCEPTION_POINTERS* info) {
  removePending();
  TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_CONTINUE_SEARCH;
}

void installHandlers() {
  for (int each : {SIGINT, SIGTERM, SIGABRT}) std::signal(each, removePendingAndEnd);
  SetUnhandledExceptionFilter(removePendingAfterCrash);
}

#else

// The handler is reset on entry, so the signal raised again once it returns
// (or the fault met again, for one the processor raised) ends the process
// as it would have ended it.
extern "C" void removePendingAndEnd(int signal, siginfo_t* info, void*) {
  const bool sent = info && info->si_code <= 0 && info->si_pid != getpid();
  if (holdsSignal(signal, sent)) return;
  removePending();
  raise(signal);
}

void installHandlers() {
  // A crash may come from a stack overflow; the handler then needs a stack
  // of its own. Alternate stacks are a thread's own: one the thread already
  // has (a sanitizer's, which it unmaps when the thread ends) is kept.
  static char alternateStack[64 * 1024];
  stack_t current = {};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t stack = {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
  }
  struct sigaction action = {};
  action.sa_sigaction = removePendingAndEnd;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  for (int each : kCrashes) sigaction(each, &action, nullptr);
  // An interruption that is ignored (nohup's SIGHUP) stays so, and one that
  // a plug-in or a library handles stays theirs.
  auto takeIfDefault = [&](int each) {
    struct sigaction current = {};
    if (sigaction(each, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == SIG_DFL)
      sigaction(each, &action, nullptr);
  };
  for (int each : kInterruptions) takeIfDefault(each);
#ifdef SIGRTMIN
  for (int each = SIGRTMIN; each <= SIGRTMAX; ++each) takeIfDefault(each);
#endif
  // Past the file-size limit a write then fails with EFBIG, which is reported
  // like any other write error, instead of the process being killed.
  std::signal(SIGXFSZ, SIG_IGN);
}

#endif

// The protected files: their identities, and what each is.
std::mutex protectedLock;
std::vector<std::pair<std::string, std::string>> protectedFiles;  // identity -> what, with the path

// The exit guard: armed while a ForeignExitGuard lives. The name is kept in
// fixed storage, for the handler that runs inside exit().
std::atomic<int> exitGuards{0};
char exitGuardName[64];
std::once_flag exitHandlerInstalled;

extern "C" void endForeignExit() {
  if (exitGuards.load() == 0) return;
  removePending();
  std::fprintf(
      stderr,
      "%s: the process was ended by a call of exit() that the tool did not make (the plug-in's?); "
      "the run failed, and what it had not finished was removed\n",
      exitGuardName);
  std::fflush(stderr);
  _exit(1);
}

std::basic_string<PathChar> storedForm(const std::string& path) {
#ifdef _WIN32
  return platform::widened(path);
#else
  return path;
#endif
}

std::atomic<TemporaryFileWatcher> temporaryFileWatcher{nullptr};

bool remember(const std::string& path) {
  const std::basic_string<PathChar> stored = storedForm(path);
  if (stored.size() >= kMaxPath) return false;
  for (int i = 0; i < kMaxPendingOutputs; ++i) {
    int free = kFree;
    if (!pendingState[i].compare_exchange_strong(free, kFilling)) continue;
    std::memcpy(pendingPaths[i], stored.c_str(), (stored.size() + 1) * sizeof(PathChar));
    pendingState[i].store(kReady);
    if (const TemporaryFileWatcher watcher = temporaryFileWatcher.load()) watcher(path, true);
    return true;
  }
  return false;
}

void forget(const std::string& path) {
  if (const TemporaryFileWatcher watcher = temporaryFileWatcher.load()) watcher(path, false);
  const std::basic_string<PathChar> stored = storedForm(path);
  for (int i = 0; i < kMaxPendingOutputs; ++i)
    if (pendingState[i].load() == kReady && stored == pendingPaths[i]) {
      pendingState[i].store(kFree);
      return;
    }
}

// While it lives, interruptions wait (see holdsSignal); one that came is
// then taken as it would have been. Held while a file is copied into place,
// and while a temporary file exists but is not yet among the pending ones.
class InterruptionsHeld {
 public:
  InterruptionsHeld() { ++interruptionHolds; }
  ~InterruptionsHeld() {
    if (--interruptionHolds > 0) return;
    const int signal = heldSignal.exchange(0);
    if (signal == 0) return;
    removePending();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  InterruptionsHeld(const InterruptionsHeld&) = delete;
  InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;
};

std::string absolute(const std::string& path) {
#ifdef _WIN32
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = GetFullPathNameW(platform::widened(path).c_str(), MAX_PATH * 4, buffer, nullptr);
  std::string full =
      (n > 0 && n < MAX_PATH * 4) ? platform::narrowed(std::wstring(buffer, n)) : path;
  for (char& c : full)
    c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return full;
#else
  // The folder may be resolved; the file itself may not exist yet.
  std::string dir = platform::directoryOf(path);
  char* real = realpath(dir.c_str(), nullptr);
  if (!real) return path;
  const size_t slash = path.find_last_of('/');
  std::string full =
      std::string(real) + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
  std::free(real);
  return full;
#endif
}

// Copies the finished file from into the existing file to, whose identity
// (and with it every hard link, its mode and its owner) stays.
bool copyInto(const std::string& from, const std::string& to, std::string& reason) {
  std::FILE* in = platform::openFile(from, "rb");
  std::FILE* out = in ? platform::openFile(to, "wb") : nullptr;
  bool ok = out != nullptr;
  char buffer[65536];
  size_t n;
  while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    ok = std::fwrite(buffer, 1, n, out) == n;
  ok = ok && !std::ferror(in);
  if (out && std::fclose(out) != 0) ok = false;
  if (!ok) reason = std::strerror(errno);
  if (in) std::fclose(in);
  return ok;
}

#ifndef _WIN32
// The path a chain of symbolic links ends at; the path itself when it is no
// link, or names nothing yet.
std::string followLinks(const std::string& path, std::string& reason) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::vector<char> text(4096);
    const ssize_t n = readlink(current.c_str(), text.data(), text.size());
    if (n < 0) {
      if (errno == EINVAL || errno == ENOENT) return current;
      reason = std::strerror(errno);
      return {};
    }
    const std::string target(text.data(), static_cast<size_t>(n));
    current = target[0] == '/' ? target : platform::directoryOf(current) + "/" + target;
  }
  reason = std::strerror(ELOOP);
  return {};
}
#endif

}  // namespace

OutputFile::OutputFile(std::string path) : name_(std::move(path)) {
  if (name_ == "-") {
    name_ = "standard output";
    kind_ = Kind::StandardOutput;
    return;
  }
  target_ = name_;
  {
    const std::string identity = fileIdentity(name_);
    std::lock_guard<std::mutex> hold(protectedLock);
    for (const auto& [protectedIdentity, what] : protectedFiles)
      if (identity == protectedIdentity)
        throw ProtectedFileError("the output " + name_ + " is " + what +
                                 "; the tool never writes over the plug-in it hosts");
  }
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(platform::widened(target_).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;  // a new file, or the folder is missing
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) fail("it is a folder");
  exists_ = true;
  HANDLE h = CreateFileW(platform::widened(target_).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  BY_HANDLE_FILE_INFORMATION information;
  if (h != INVALID_HANDLE_VALUE) {
    if (GetFileInformationByHandle(h, &information) && information.nNumberOfLinks > 1)
      kind_ = Kind::InPlace;
    CloseHandle(h);
  }
#else
  std::string reason;
  target_ = followLinks(name_, reason);
  if (target_.empty()) fail(reason);
  struct stat info;
  if (lstat(target_.c_str(), &info) != 0) {
    if (errno == ENOENT) return;  // a new file, or the folder is missing
    fail(std::strerror(errno));
  }
  if (S_ISREG(info.st_mode)) {
    exists_ = true;
    mode_ = info.st_mode & 07777;
    owner_ = info.st_uid;
    group_ = info.st_gid;
    if (info.st_nlink > 1) kind_ = Kind::InPlace;
  } else if (S_ISFIFO(info.st_mode)) {
    kind_ = Kind::Fifo;
  } else if (S_ISCHR(info.st_mode)) {
    kind_ = Kind::Device;
  } else {
    const char* what = S_ISSOCK(info.st_mode)  ? "a socket"
                       : S_ISDIR(info.st_mode) ? "a folder"
                       : S_ISBLK(info.st_mode) ? "a block device"
                                               : "not a file";
    fail(std::string("it is ") + what + "; files, FIFOs and character devices can be written");
  }
#endif
}

TemporaryFileWatcher watchTemporaryFiles(TemporaryFileWatcher watcher) {
  return temporaryFileWatcher.exchange(watcher);
}

OutputFile::~OutputFile() {
  if (!temporary_.empty()) {
    if (!committed_) platform::removeFile(temporary_);
    forget(temporary_);
  }
  if (stream_ && kind_ != Kind::StandardOutput) std::fclose(stream_);
}

void OutputFile::fail(const std::string& reason) const {
  throw FileError("cannot write " + name_ + ": " + reason);
}

bool OutputFile::direct() const {
  return kind_ == Kind::Fifo || kind_ == Kind::Device || kind_ == Kind::StandardOutput;
}

std::string OutputFile::kind() const {
  switch (kind_) {
    case Kind::Fifo:
      return "a FIFO";
    case Kind::Device:
      return "a character device";
    case Kind::StandardOutput:
      return "standard output";
    default:
      return {};
  }
}

void OutputFile::open() {
  std::call_once(handlersInstalled, installHandlers);
  if (kind_ == Kind::StandardOutput) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    stream_ = stdout;
    return;
  }
#ifndef _WIN32
  if (direct()) {
    const int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail(std::strerror(errno));
    struct stat info;
    if (fstat(fd, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
      ::close(fd);
      fail("it changed while it was being opened");
    }
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
      ::close(fd);
      fail(std::strerror(errno));
    }
    return;
  }
#endif
  // A short name of its own, so that any name the system takes for the
  // target leaves room for it.
  const std::string dir = platform::directoryOf(target_);
  const std::string stem = dir + "/.tarnwick-";
  InterruptionsHeld registering;
#ifdef _WIN32
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
    const std::string candidate =
        stem + std::to_string(_getpid()) + "-" + std::to_string(GetTickCount() + ++counter);
    HANDLE h = CreateFileW(platform::widened(candidate).c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      temporary_ = candidate;
    } else if (GetLastError() != ERROR_FILE_EXISTS) {
      fail(platform::errorText(GetLastError()));
    }
  }
  if (temporary_.empty()) fail("no temporary file could be made beside it");
#else
  std::vector<char> name(stem.begin(), stem.end());
  for (char c : std::string("XXXXXX")) name.push_back(c);
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) fail(std::strerror(errno));
  // mkstemp makes the file private; a new file gets the usual rights (an
  // existing one its own, when it is replaced).
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  ::close(fd);
  temporary_ = name.data();
#endif
  if (!remember(temporary_)) {
    platform::removeFile(temporary_);
    temporary_.clear();
    fail("more outputs are being written at once than the tool can keep track of");
  }
}

void OutputFile::write(const std::vector<uint8_t>& bytes) {
  std::FILE* f = direct() ? stream_ : platform::openFile(temporary_, "wb");
  if (!f) fail(std::strerror(errno));
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fflush(f) == 0 && ok;
  const std::string reason = std::strerror(errno);
  if (!direct()) ok = std::fclose(f) == 0 && ok;
  if (!ok) fail(reason);
}

void OutputFile::commit() {
  std::string reason;
  switch (kind_) {
    case Kind::Fifo:
    case Kind::Device:
    case Kind::StandardOutput:
      if (std::fflush(stream_) != 0 || std::ferror(stream_)) fail(std::strerror(errno));
      break;
    case Kind::InPlace: {
      InterruptionsHeld copying;
      if (!copyInto(temporary_, target_, reason)) fail(reason);
      platform::removeFile(temporary_);
      break;
    }
    case Kind::Replace:
#ifndef _WIN32
      if (exists_) {
        // The owner first, as a change of owner clears the set-ID bits. Only
        // root may give a file away; a group of one's own is allowed too.
        if (chown(temporary_.c_str(), owner_, group_) != 0)
          (void)chown(temporary_.c_str(), static_cast<uid_t>(-1), group_);
        chmod(temporary_.c_str(), static_cast<mode_t>(mode_));
      }
#endif
      if (!platform::renameFile(temporary_, target_, reason)) fail(reason);
      break;
  }
  committed_ = true;
}

std::string fileIdentity(const std::string& path) {
#ifdef _WIN32
  HANDLE h = CreateFileW(platform::widened(path).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(h, &information) != 0;
    CloseHandle(h);
    if (known)
      return "file " + std::to_string(information.dwVolumeSerialNumber) + ":" +
             std::to_string((uint64_t(information.nFileIndexHigh) << 32) |
                            information.nFileIndexLow);
  }
#else
  struct stat info;
  if (stat(path.c_str(), &info) == 0)
    return "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  std::string ignored;
  const std::string target = followLinks(path, ignored);
  if (!target.empty()) return "name " + absolute(target);
#endif
  return "name " + absolute(path);
}

void protectFromOutput(const std::vector<std::string>& paths, const std::string& what) {
  std::lock_guard<std::mutex> hold(protectedLock);
  for (const std::string& path : paths) {
    const std::string identity = fileIdentity(path);
    if (identity.rfind("file ", 0) == 0) protectedFiles.emplace_back(identity, what + " " + path);
  }
}

ForeignExitGuard::ForeignExitGuard(const char* who) {
  std::snprintf(exitGuardName, sizeof exitGuardName, "%s", who);
  std::call_once(exitHandlerInstalled, [] { std::atexit(endForeignExit); });
  ++exitGuards;
}

ForeignExitGuard::~ForeignExitGuard() { --exitGuards; }

bool sameFile(const std::string& a, const std::string& b) {
  return fileIdentity(a) == fileIdentity(b);
}

}  // namespace tarnwick::files
