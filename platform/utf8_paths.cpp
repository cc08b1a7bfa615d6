/*
 * Carries UTF-8 file names to the system's calls, with one set of file operations for Windows and
 * one for other systems. The Windows set turns names into UTF-16 with widened() for each call,
 * brings system text back through narrowed(), and gives failures as errno values or, through
 * errorText(), as words, as the other set does with errno and strerror. directoryOf and
 * executablePath serve both, with the differences kept inside them.
 */
#include "platform/utf8_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace tarnwick::platform {

#ifdef _WIN32

std::wstring widened(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only measures and the second fills. The length is passed explicitly, so no
  // terminating zero is counted in n, and a conversion that fails gives an empty string.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  }
  return wide;
}

std::string narrowed(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                        nullptr, nullptr);
  }
  return utf8;
}

std::vector<std::string> commandLineArguments() {
  std::vector<std::string> args;
  int count = 0;
  // The system allocates the array and its strings as one block, so the single LocalFree below
  // releases them all once they have been copied.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 0; i < count; ++i) args.push_back(narrowed(wide[i]));
  LocalFree(wide);
  return args;
}

std::string errorText(unsigned long code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system makes the buffer and stores its address in text, hence the
  // cast of a pointer to a pointer. IGNORE_INSERTS leaves placeholders such as %1 alone, as there
  // are no arguments to fill them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result = length > 0 && text ? narrowed(std::wstring(text, length)) : std::string();
  if (text) LocalFree(text);
  // System messages end in a full stop and a line break; "Access is denied.\r\n" becomes "Access
  // is denied", which can stand inside a longer sentence.
  while (!result.empty() &&
         (result.back() == '\n' || result.back() == '\r' || result.back() == '.'))
    result.pop_back();
  if (result.empty()) result = "error " + std::to_string(code);
  return result;
}

// Opened with every kind of sharing, deletion included: a temporary file the
// tool is still writing can then be removed at once by an interrupt handler
// or after a crash (it goes when its last handle closes), which the C
// runtime's own open would not allow.
std::FILE* openFile(const std::string& path, const char* mode) {
  // The fopen mode is translated twice: into access and disposition for CreateFileW, and into
  // flags for the C runtime's descriptor. The two must agree, or the stream would allow what the
  // handle refuses.
  const std::string m = mode;
  const bool plus = m.find('+') != std::string::npos;
  DWORD access = 0, disposition = 0;
  int flags = 0;
  switch (m.empty() ? 'r' : m[0]) {
    case 'r':
      access = GENERIC_READ | (plus ? GENERIC_WRITE : 0);
      disposition = OPEN_EXISTING;
      flags = plus ? _O_RDWR : _O_RDONLY;
      break;
    case 'w':
      access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
      // Makes the file or empties an existing one, as fopen's "w" does; OPEN_ALWAYS below keeps
      // the contents for "a".
      disposition = CREATE_ALWAYS;
      flags = plus ? _O_RDWR : _O_WRONLY;
      break;
    case 'a':
      access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
      disposition = OPEN_ALWAYS;
      flags = (plus ? _O_RDWR : _O_WRONLY) | _O_APPEND;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  if (m.find('b') != std::string::npos) flags |= _O_BINARY;
  HANDLE h = CreateFileW(widened(path).c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // CreateFileW does not set errno, so the common codes are mapped here for callers that report
    // strerror(errno), as fileSha256Hex does.
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_INVALID_NAME:
        errno = ENOENT;
        break;
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
        errno = EACCES;
        break;
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
      case ERROR_TOO_MANY_OPEN_FILES:
        errno = EMFILE;
        break;
      default:
        errno = EIO;
        break;
    }
    return nullptr;
  }
  // On success the descriptor owns the handle, and the stream made from it then owns the
  // descriptor. So each failure closes only the outermost owner so far: CloseHandle here, _close
  // after _wfdopen.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* file = _wfdopen(fd, widened(mode).c_str());
  if (!file) _close(fd);
  return file;
}

// The attributes call takes a folder's name with or without its trailing
// separator, which the C library's stat does not.
bool pathExists(const std::string& path, bool* isFolder) {
  const DWORD attributes = GetFileAttributesW(widened(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    // Failures other than a denied access are all reported as ENOENT.
    errno = code == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
    return false;
  }
  if (isFolder) *isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

// Another process moving its own file onto the same target holds it for a
// moment, and the move is then denied; it is tried again for a while.
bool renameFile(const std::string& from, const std::string& to, std::string& reason) {
  const std::wstring source = widened(from), target = widened(to);
  DWORD code = 0;
  // Up to 40 tries with 25 ms between them, so a target that stays held costs about a second (39
  // waits, 975 ms) before the failure is reported. Other errors end the loop at once, since
  // waiting would not cure them.
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (attempt > 0) Sleep(25);
    if (MoveFileExW(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    code = GetLastError();
    if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) break;
  }
  reason = errorText(code);
  return false;
}

bool removeFile(const std::string& path) { return _wremove(widened(path).c_str()) == 0; }

bool makeFolder(const std::string& path, std::string& reason) {
  if (CreateDirectoryW(widened(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
    return true;
  reason = errorText(GetLastError());
  return false;
}

#else

std::FILE* openFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool pathExists(const std::string& path, bool* isFolder) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  if (isFolder) *isFolder = S_ISDIR(info.st_mode);
  return true;
}

bool renameFile(const std::string& from, const std::string& to, std::string& reason) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  reason = std::strerror(errno);
  return false;
}

bool removeFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool makeFolder(const std::string& path, std::string& reason) {
  // The process's umask takes its bits off 0777.
  if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
  reason = std::strerror(errno);
  return false;
}

#endif

namespace {

bool isPathSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

}  // namespace

std::string directoryOf(const std::string& path) {
  // The scan stops just after the last separator: for "a/b.wav" end is 2 and the result "a"; for
  // "/x" end is 1 and the result "/"; for "x" it reaches 0 and gives ".".
  size_t end = path.size();
  while (end > 0 && !isPathSeparator(path[end - 1])) --end;
  if (end == 0) return ".";
  // Keep a lone root separator, drop a trailing one otherwise.
  return end == 1 ? path.substr(0, 1) : path.substr(0, end - 1);
}

std::string executablePath() {
#ifdef _WIN32
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A name that does not fit is cut and the buffer's full size returned, so only a smaller
    // length proves the name whole; otherwise the buffer doubles and the call is made again.
    if (length < buffer.size()) return narrowed(std::wstring(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
#else
  std::vector<char> buffer(4096);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  // readlink writes no terminating zero, so the string is built from the returned length.
  return std::string(buffer.data(), static_cast<size_t>(length));
#endif
}

}  // namespace tarnwick::platform
