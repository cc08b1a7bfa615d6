/*
 * Runs checks in started copies of this program and reports crashes through an exception filter
 * and an abort handler. Windows has no fork, so runChild puts the role, with the pipe's handle in
 * it, on the command line instead of calling childBody. A guarded child ends itself with the
 * exception code as its exit status, and the parent turns that code back into words with
 * crashText. Unlike a wait for the pipe to close, the parent's loop goes by the process handle and
 * empties the pipe between waits.
 */
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/process_start.h"
#include "validator/platform.h"
#include "validator/supervisor.h"

namespace tarnwick::validator::platform {
namespace {

// The status a started child ends with when the plug-in aborts it; exception
// codes stand for the other crashes.
constexpr DWORD kAbortedStatus = 0xE0000ABD;

void (*gOnCrash)(const char*) = nullptr;
HANDLE gChannel = nullptr;

const char* crashText(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "the plug-in crashed (access violation)";
    case EXCEPTION_STACK_OVERFLOW:
      return "the plug-in crashed (stack overflow)";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "the plug-in crashed (integer division by zero)";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "the plug-in crashed (illegal instruction)";
    case kAbortedStatus:
      return "the plug-in aborted the process";
    default:
      return "the plug-in crashed (unhandled exception)";
  }
}

DWORD exceptionCode(const EXCEPTION_POINTERS* info) {
  // Without a record the code is 0, which crashText words as an unhandled exception.
  return info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
}

LONG WINAPI reportException(EXCEPTION_POINTERS* info) {
  gOnCrash(crashText(exceptionCode(info)));
  return EXCEPTION_EXECUTE_HANDLER;
}
extern "C" void reportAbort(int) { gOnCrash(crashText(kAbortedStatus)); }

LONG WINAPI endWithException(EXCEPTION_POINTERS* info) {
  // An access violation, for example, ends the child with status 0xC0000005, from which the
  // parent's runChild gets its text.
  TerminateProcess(GetCurrentProcess(), exceptionCode(info));
  return EXCEPTION_EXECUTE_HANDLER;
}
extern "C" void endWithAbort(int) { TerminateProcess(GetCurrentProcess(), kAbortedStatus); }

void writeAll(HANDLE handle, const char* bytes, size_t size) {
  DWORD written = 0;
  while (size > 0 && WriteFile(handle, bytes, static_cast<DWORD>(size), &written, nullptr) &&
         written > 0) {
    bytes += written;
    size -= written;
  }
}

// Passes on whatever the child has sent so far.
void drain(HANDLE pipe, const std::function<void(const char*, size_t)>& receive) {
  DWORD available = 0;
  char buffer[4096];
  // Looks before reading, because ReadFile would block on an empty pipe whose writing end is open.
  // With 10000 bytes waiting, the reads ask for 4096, 4096 and 1808.
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    const DWORD wanted = available < sizeof buffer ? available : DWORD(sizeof buffer);
    DWORD n = 0;
    if (!ReadFile(pipe, buffer, wanted, &n, nullptr) || n == 0) return;
    receive(buffer, n);
  }
}

}  // namespace

void rawWrite(const char* text) {
  writeAll(GetStdHandle(STD_OUTPUT_HANDLE), text, std::strlen(text));
}

void rawWriteTo(int descriptor, const char* bytes, size_t size) {
  writeAll(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)), bytes, size);
}

void endProcess(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  // Reached only if the termination did not take effect; it also keeps the promise not to return.
  _exit(status);
}

void guardThisProcess(void (*onCrash)(const char* reason)) {
  gOnCrash = onCrash;
  SetUnhandledExceptionFilter(reportException);
  // abort raises a signal rather than an exception, so the filter above would not see it.
  std::signal(SIGABRT, reportAbort);
}

void guardStartedChild() {
  // No error dialogue: the parent reports the crash.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(endWithException);
  std::signal(SIGABRT, endWithAbort);
}

void openChannel(uint64_t channel) {
  gChannel = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(channel));
}

void sendToParent(const std::string& bytes) { writeAll(gChannel, bytes.data(), bytes.size()); }

// The child is this program with its own command line and the hidden
// option; it inherits the pipe's writing end and the standard handles.
ChildEnd runChild(const std::function<void()>&, ChildRole role,
                  const std::function<int64_t()>& deadlineNs,
                  const std::function<void(const char*, size_t)>& receive) {
  wchar_t program[4096];
  const DWORD length = GetModuleFileNameW(nullptr, program, sizeof program / sizeof program[0]);
  // A length equal to the buffer's size means the path was cut short, so no child is started from
  // it.
  if (length == 0 || length >= sizeof program / sizeof program[0]) return {};
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) return {};
  // The attributes made both ends inheritable; the reading end is to stay with the parent alone.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  // An inherited handle has the same value in the child, so the number can travel as text in the
  // role.
  role.channel = reinterpret_cast<uintptr_t>(writeEnd);
  std::wstring command = GetCommandLineW();
  // In a child that was itself started with the option (the session), the
  // option it was given, which ends its command line, gives way to the new one.
  std::wstring option;
  for (char c : " " + std::string(kChildCheckOption) + "=") option += wchar_t(c);
  // Cuts the old option only if no space follows it, which shows that it is the last argument. A
  // command line ending in the option and an old role is cut back to the words before it, then
  // gets the new role.
  if (const size_t given = command.rfind(option);
      given != std::wstring::npos && command.find(L' ', given + 1) == std::wstring::npos)
    command.resize(given);
  command += option;
  for (char c : role.text()) command += wchar_t(c);

  PROCESS_INFORMATION process = {};
  std::fflush(stdout);
  std::fflush(stderr);
  const bool started = ::tarnwick::platform::startProcessWithOurStandardHandles(
      program, command.data(), &process, nullptr);
  // The child has its own inherited copy, so the parent's is closed whether or not the start
  // succeeded.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return {};
  }
  CloseHandle(process.hThread);

  bool timedOut = false;
  for (;;) {
    // Short waits keep the pipe from staying full, which would block a child that is still
    // sending. They also limit how late a changed deadline is noticed: with 250 ms left, the waits
    // are about 100, 100 and 50 ms.
    DWORD waitMs = 100;
    if (const int64_t deadline = deadlineNs(); deadline != 0) {
      const int64_t left = (deadline - nowNs()) / 1000000;
      if (left <= 0) {
        timedOut = true;
        break;
      }
      if (left < waitMs) waitMs = static_cast<DWORD>(left);
    }
    const DWORD waited = WaitForSingleObject(process.hProcess, waitMs);
    // Drained after every wait, even the one that finds the process ended.
    drain(readEnd, receive);
    if (waited != WAIT_TIMEOUT) break;
  }
  if (timedOut) {
    TerminateProcess(process.hProcess, 1);
    // TerminateProcess only asks for the end, so this waits until the process is gone before the
    // last drain and the reading of its status.
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  drain(readEnd, receive);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(readEnd);
  // Comes before the status is judged, since the 1 given to TerminateProcess would pass for an
  // ordinary exit.
  if (timedOut) return {ChildEnd::TimedOut, {}, 0};
  // Exception codes are errors, with both severity bits set.
  if (code == kAbortedStatus || (code & 0xC0000000u) == 0xC0000000u)
    return {ChildEnd::Crashed, crashText(code), 0};
  return {ChildEnd::Exited, {}, static_cast<long>(code)};
}

}  // namespace tarnwick::validator::platform
