#pragma once
// Writing a file so that it appears whole or not at all: the data go to a
// temporary file beside the target, which is renamed into place once complete
// and removed on any failure, an interruption by the user included.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnwick::files {

// A file cannot be made, written or moved into place; what() says which and why.
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TemporaryOutput {
 public:
  // Throws FileError if no temporary file can be made beside target.
  explicit TemporaryOutput(std::string target);
  // Removes the temporary file unless it was committed.
  ~TemporaryOutput();
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  const std::string& path() const { return temporary_; }
  // Moves the finished file onto the target; throws FileError if it cannot.
  void commit();

 private:
  std::string target_;
  std::string temporary_;
  bool committed_ = false;
};

// Writes bytes to path through a TemporaryOutput.
void writeFileWhole(const std::string& path, const std::vector<uint8_t>& bytes);

// True if both paths name one existing file (by identity, not by spelling), or
// if they are spelt the same once made absolute.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace tarnwick::files
