#pragma once
// The files one picture is made of (the PNG and the tables beside it),
// written all together or not at all, each through files::OutputFile.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/output_file.h"

namespace tarnwick::pictures {

// What the command line asks for cannot be done (an output that is a FIFO,
// or one of the inputs): the tool's usage error.
struct RequestError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// The name of a table beside the picture: the picture's path with its
// ".png" (in any case) replaced by ending, or with ending added.
std::string besidePicture(const std::string& picture, const std::string& ending);

class OutputSet {
 public:
  // Looks at each path and makes its temporary file, before any work is
  // done: throws RequestError for a path that is no file to be replaced (a
  // FIFO, a device, standard output) or that names one of inputs, and
  // files::FileError for one that cannot be written.
  OutputSet(const std::vector<std::string>& paths, const std::vector<std::string>& inputs);
  // Writes the bytes of the file at index (in the order of paths).
  void write(size_t index, const std::vector<uint8_t>& bytes);
  // Puts them all in place, once all have been written, the first path (the
  // picture) last, so that its tables stand beside it when it appears.
  // Until then, and after any failure before it, none of them appears.
  void commit();

 private:
  std::vector<std::unique_ptr<files::OutputFile>> files_;
};

}  // namespace tarnwick::pictures
