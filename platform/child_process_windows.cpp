/*
 * Runs child processes on Windows by starting this same program again with one more command-line
 * option that carries the numbers of two inherited handles. The child turns that value back into a
 * link, then works through a shared memory block and sends its bytes down a pipe. The parent
 * drives everything by calling waitForChildren repeatedly: it waits on the process handles, then
 * has each child's pipe drained and its end noted. A child's end stays Running until such a pass
 * has seen it, even after a kill.
 */
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/child_process.h"
#include "platform/process_start.h"
#include "platform/utf8_paths.h"

namespace tarnwick::platform {

namespace {

// The most handles one wait takes; more children are waited for in turns.
constexpr size_t kWaitLimit = MAXIMUM_WAIT_OBJECTS;

// Gives nullptr for a code without a name here; deathText then prints the number alone.
const char* exceptionName(unsigned long code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "access violation";
    case EXCEPTION_STACK_OVERFLOW:
      return "stack overflow";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "integer division by zero";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "illegal instruction";
    case EXCEPTION_IN_PAGE_ERROR:
      return "in-page error";
    case 0xC0000409:
      return "stack buffer overrun or fast fail";
    case 0xE06D7363:
      return "unhandled C++ exception";
    default:
      return nullptr;
  }
}

}  // namespace

// Loops because a write may take only part of the bytes. A failed write ends it silently, and the
// rest is dropped.
void sendToParent(const ChildLink& link, const std::string& bytes) {
  HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(link.channel));
  const char* at = bytes.data();
  size_t left = bytes.size();
  DWORD written = 0;
  while (left > 0 && WriteFile(handle, at, static_cast<DWORD>(left), &written, nullptr) &&
         written > 0) {
    at += written;
    left -= written;
  }
}

bool openChildLink(const std::string& value, size_t sharedBytes, std::string& tag,
                   ChildLink& link) {
  // TAG:CHANNEL:MAPPING, the handles in decimal.
  const size_t second = value.rfind(':');
  // Searched from the right, so the tag may itself hold colons: "a:b:12:34" gives tag "a:b",
  // channel 12 and mapping 34. A colon at 0 is refused before second - 1 can wrap round.
  if (second == std::string::npos || second == 0) return false;
  const size_t first = value.rfind(':', second - 1);
  if (first == std::string::npos) return false;
  char* end = nullptr;
  const unsigned long long channel = std::strtoull(value.c_str() + first + 1, &end, 10);
  if (end != value.c_str() + second) return false;
  const unsigned long long mapping = std::strtoull(value.c_str() + second + 1, &end, 10);
  if (*end != '\0') return false;
  void* view = MapViewOfFile(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(mapping)),
                             FILE_MAP_ALL_ACCESS, 0, 0, sharedBytes);
  if (!view) return false;
  // The outputs are set only once the mapping has succeeded, so a refused value leaves them
  // untouched.
  tag = value.substr(0, first);
  link.shared = view;
  link.channel = channel;
  return true;
}

std::string deathText(unsigned long code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", code);
  const char* name = exceptionName(code);
  return std::string("exception ") + hex + (name ? std::string(" (") + name + ")" : "");
}

ChildProcess::~ChildProcess() {
  if (process_) {
    if (end_.kind == ChildEnd::Running) {
      TerminateProcess(process_, 1);
      // Termination is asynchronous, so the wait makes sure the child is gone before its handles
      // are released.
      WaitForSingleObject(process_, INFINITE);
    }
    CloseHandle(process_);
  }
  if (pipe_) CloseHandle(pipe_);
  if (shared_) UnmapViewOfFile(shared_);
  if (mapping_) CloseHandle(mapping_);
}

bool ChildProcess::start(size_t sharedBytes, const std::function<int(const ChildLink&)>&,
                         const std::string& option, const std::string& tag, std::string& error) {
  sharedBytes_ = sharedBytes;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0,
                                static_cast<DWORD>(sharedBytes), nullptr);
  // On this and the later failures, what is already held in members is left to the destructor.
  if (!mapping_) {
    error = errorText(GetLastError());
    return false;
  }
  shared_ = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sharedBytes);
  if (!shared_) {
    error = errorText(GetLastError());
    return false;
  }
  std::memset(shared_, 0, sharedBytes);
  wchar_t program[4096];
  const DWORD length = GetModuleFileNameW(nullptr, program, sizeof program / sizeof program[0]);
  // A path that does not fit is cut and reported as the full buffer size, hence the >= test.
  if (length == 0 || length >= sizeof program / sizeof program[0]) {
    error = "the program's own path is not to be had";
    return false;
  }
  HANDLE writeEnd = nullptr;
  // A large buffer: the child's last words are taken in once it has ended.
  if (!CreatePipe(&pipe_, &writeEnd, &inherit, 1 << 20)) {
    error = errorText(GetLastError());
    return false;
  }
  SetHandleInformation(pipe_, HANDLE_FLAG_INHERIT, 0);
  std::wstring command = GetCommandLineW();
  // An inherited handle has the same value in the child, so its number can travel as text: handles
  // 420 and 424 with tag "t" add " OPTION=t:420:424". Nothing is quoted and each byte becomes one
  // wide character, so option and tag must be ASCII without spaces or quotes.
  std::string added = " " + option + "=" + tag + ":" +
                      std::to_string(reinterpret_cast<uintptr_t>(writeEnd)) + ":" +
                      std::to_string(reinterpret_cast<uintptr_t>(mapping_));
  for (char c : added) command += wchar_t(static_cast<unsigned char>(c));
  // The child writes to this process's standard output and error (OUT may be
  // standard output).
  PROCESS_INFORMATION process = {};
  std::fflush(stdout);
  std::fflush(stderr);
  DWORD code = 0;
  const bool started = startProcessWithOurStandardHandles(program, command.data(), &process, &code);
  CloseHandle(writeEnd);
  if (!started) {
    error = errorText(code);
    return false;
  }
  CloseHandle(process.hThread);
  process_ = process.hProcess;
  return true;
}

void ChildProcess::kill() {
  if (process_ && end_.kind == ChildEnd::Running && !killed_) {
    TerminateProcess(process_, 1);
    killed_ = true;
  }
}

void ChildProcess::takeIn() {
  if (end_.kind != ChildEnd::Running) return;
  // Looked at before the pipe is drained: if the child had ended by then, all it wrote is already
  // in the pipe and the loop below gets it. Checked afterwards, last bytes could be missed.
  const bool ended = WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
  DWORD available = 0;
  char buffer[16384];
  // ReadFile would block on an empty pipe, so only what is reported as available is asked for.
  while (PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    DWORD n = 0;
    const DWORD wanted = available < sizeof buffer ? available : DWORD(sizeof buffer);
    if (!ReadFile(pipe_, buffer, wanted, &n, nullptr) || n == 0) break;
    received_.append(buffer, n);
  }
  if (!ended) return;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  // A kill is a death; exception codes are errors, with both severity bits
  // set, and the C library's abort ends with 3.
  if (killed_ || (code & 0xC0000000u) == 0xC0000000u)
    end_ = {ChildEnd::Died, code};
  else
    end_ = {ChildEnd::Exited, code};
}

void waitForChildren(const std::vector<ChildProcess*>& children, int milliseconds) {
  std::vector<HANDLE> handles;
  for (ChildProcess* child : children)
    if (child->end_.kind == ChildEnd::Running && handles.size() < kWaitLimit)
      handles.push_back(child->process_);
  // A child whose pipe fills waits for it to be read: the pipes are looked
  // at often enough either way.
  const DWORD wait = static_cast<DWORD>(
      handles.size() < children.size() ? std::min(milliseconds, 10) : milliseconds);
  // A wait on no handles fails at once, so with no child running the time is slept instead.
  if (!handles.empty())
    WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, wait);
  else
    Sleep(wait);
  for (ChildProcess* child : children) child->takeIn();
}

}  // namespace tarnwick::platform
