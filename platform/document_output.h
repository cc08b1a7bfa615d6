#pragma once
// Standard output kept for one document. While a DocumentOutput lives,
// whatever the program writes to standard output, and so do the plug-ins it
// loads and the processes it starts, goes to standard error instead; the
// command's one document then goes to the real standard output, which
// nothing else has written to.

namespace tarnwick::platform {

class DocumentOutput {
 public:
  // Throws std::runtime_error if standard output cannot be kept (it is closed).
  DocumentOutput();
  // Gives standard output back if release() was not called.
  ~DocumentOutput();
  DocumentOutput(const DocumentOutput&) = delete;
  DocumentOutput& operator=(const DocumentOutput&) = delete;

  // The real standard output's descriptor, for a write that cannot wait for
  // release() (the process is about to end after a crash).
  int descriptor() const { return kept_; }
  // Standard output is itself again, for the document.
  void release();

 private:
  int kept_ = -1;
};

}  // namespace tarnwick::platform
