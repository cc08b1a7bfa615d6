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

}  // namespace tarnwick::platform

#endif
