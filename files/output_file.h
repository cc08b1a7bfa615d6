#pragma once
// Every file the tool writes goes through an OutputFile, which writes it so
// that nothing the tool does not own is replaced, and a failed run leaves
// nothing behind. What the path names decides how:
//
//  - nothing yet, or a regular file: the data go to a temporary file in the
//    same folder, which replaces the file once it is complete; an existing
//    file keeps its mode, and its owner where the process may set it;
//  - a regular file with more than one hard link: the finished temporary
//    file is copied into it, so that every link keeps it (an interruption
//    during the copy takes effect once the copy is complete);
//  - a symbolic link: followed; the file it leads to is written as above (the
//    temporary file in that file's folder), and the link stays;
//  - a FIFO, a character device, or "-" for standard output: written straight
//    through as the data come, with no temporary file; only formats that can
//    be written in one pass suit them;
//  - anything else (a socket, a block device, a folder): refused.
//
// Temporary files are removed on every failure the process can see: an
// error, an interruption (SIGINT, SIGTERM, SIGHUP, SIGPIPE and every other
// signal whose default ends the process and that is not ignored or handled
// by someone else: SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, the real-time
// signals, ...), the file-size limit (which becomes an ordinary write
// error), a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS; an unhandled exception on Windows), after which the process ends
// as the signal or exception would have ended it, and a call of exit() that
// the tool did not make (see ForeignExitGuard).
//
// No output may be one of the files registered with protectFromOutput (the
// hosted plug-in's), whatever name leads to it.

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnwick::files {

// A file cannot be made, written or moved into place; what() says which and why.
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// How many outputs may be in progress at once in a process, temporary files
// that a signal removes.
inline constexpr int kMaxPendingOutputs = 512;

// An output that names a protected file: the command line's fault.
struct ProtectedFileError : FileError {
  using FileError::FileError;
};

// Files no OutputFile of the process may write, by identity (so a link or a
// hard link of one is refused too), each with what it is for the message
// ("the plug-in's module"). Call before outputs are made; paths that name
// nothing are left out.
void protectFromOutput(const std::vector<std::string>& paths, const std::string& what);

// While one lives, a call of exit() (from a plug-in, or any code the tool
// did not write) ends the process as a failure: the temporary files in
// progress are removed, a line naming `who` says what happened on standard
// error, and the exit status is 1. Returning from main, after the guard is
// gone, is the tool's own exit.
class ForeignExitGuard {
 public:
  explicit ForeignExitGuard(const char* who);
  ~ForeignExitGuard();
  ForeignExitGuard(const ForeignExitGuard&) = delete;
  ForeignExitGuard& operator=(const ForeignExitGuard&) = delete;
};

class OutputFile {
 public:
  // Looks at what path names. Throws FileError for what cannot be written,
  // ProtectedFileError for a protected file.
  explicit OutputFile(std::string path);
  // Removes the temporary file unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The output as messages name it: the path as given, or "standard output".
  const std::string& name() const { return name_; }
  // True for a FIFO, a character device or standard output: the data go
  // straight through, and nothing written can be taken back.
  bool direct() const;
  // What a direct output is, e.g. "a FIFO"; empty for files.
  std::string kind() const;

  // Makes the temporary file, or opens the FIFO or device (which waits for a
  // reader). Throws FileError.
  void open();
  // Where a writer that opens files by name writes: the temporary file.
  const std::string& temporaryPath() const { return temporary_; }
  // A direct output's open stream.
  std::FILE* stream() const { return stream_; }

  // Writes bytes whole, for an output made in one go (a preset). Throws FileError.
  void write(const std::vector<uint8_t>& bytes);
  // Puts the finished output in place: the temporary file moved onto (or
  // copied into) the target, or a direct output flushed. Throws FileError.
  void commit();

 private:
  enum class Kind { Replace, InPlace, Fifo, Device, StandardOutput };
  [[noreturn]] void fail(const std::string& reason) const;

  std::string name_;
  std::string target_;  // the file to write, links followed
  Kind kind_ = Kind::Replace;
  bool exists_ = false;
  unsigned mode_ = 0;  // an existing file's mode and owner
  unsigned owner_ = 0, group_ = 0;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

// Told of each temporary file as it is made (made true) and once it is no
// longer the process's to remove (made false: removed, or moved into place):
// a child process that renders says so to its parent, which removes what a
// child that died left. Called on the thread that makes the file; one
// watcher per process, none by default, which may be changed while other
// threads make files. Returns the watcher it replaces.
using TemporaryFileWatcher = void (*)(const std::string& path, bool made);
TemporaryFileWatcher watchTemporaryFiles(TemporaryFileWatcher watcher);

// What tells one file from another: for an existing file its identity (the
// device and inode, on Windows the volume and file index), which its links and
// hard links share; for a path that names nothing, the absolute spelling of
// where its symbolic links lead (the path's own where it is no link).
std::string fileIdentity(const std::string& path);

// True if both paths have one identity.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace tarnwick::files
