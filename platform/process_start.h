#pragma once
// Starting a child process on Windows. CreateProcessW can fail now and then
// while the system is short of resources for a moment, as wine's server is
// when many programs start at once on a busy machine; a few more tries, a
// little apart, tell that from a program that cannot start at all.
#ifdef _WIN32

#include <windows.h>

namespace tarnwick::platform {

// CreateProcessW with no process or thread attributes, no creation flags and
// the parent's environment, tried up to four times. On failure, error holds
// the last try's GetLastError().
inline bool startProcess(const wchar_t* program, wchar_t* commandLine, bool inheritHandles,
                         const wchar_t* folder, STARTUPINFOW* startup, PROCESS_INFORMATION* process,
                         DWORD* error) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (attempt > 0) Sleep(100 * attempt);
    if (CreateProcessW(program, commandLine, nullptr, nullptr, inheritHandles ? TRUE : FALSE, 0,
                       nullptr, folder, startup, process))
      return true;
    if (error) *error = GetLastError();
  }
  return false;
}

// A copy of a standard handle that a child inherits, whether or not the
// handle itself is inheritable; the handle itself where no copy can be made.
// The caller closes a copy (one that differs from GetStdHandle(which)) once
// the child has started.
inline HANDLE inheritableStandardHandle(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS))
    return handle;
  return copy;
}

// startProcess for a child that inherits handles and writes where this
// process does: its standard handles are copies of this process's, closed
// here once the child has started (or failed to).
inline bool startProcessWithOurStandardHandles(const wchar_t* program, wchar_t* commandLine,
                                               PROCESS_INFORMATION* process, DWORD* error) {
  constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE standard[3];
  for (int i = 0; i < 3; ++i) standard[i] = inheritableStandardHandle(kStandard[i]);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = standard[0];
  startup.hStdOutput = standard[1];
  startup.hStdError = standard[2];
  const bool started = startProcess(program, commandLine, true, nullptr, &startup, process, error);
  for (int i = 0; i < 3; ++i)
    if (standard[i] != GetStdHandle(kStandard[i])) CloseHandle(standard[i]);
  return started;
}

}  // namespace tarnwick::platform

#endif
