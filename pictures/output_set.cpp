#include "pictures/output_set.h"

#include <cctype>

namespace tarnwick::pictures {

std::string besidePicture(const std::string& picture, const std::string& ending) {
  std::string tail = picture.size() >= 4 ? picture.substr(picture.size() - 4) : "";
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return (tail == ".png" ? picture.substr(0, picture.size() - 4) : picture) + ending;
}

OutputSet::OutputSet(const std::vector<std::string>& paths,
                     const std::vector<std::string>& inputs) {
  for (const std::string& path : paths) {
    for (const std::string& input : inputs)
      if (files::sameFile(path, input))
        throw RequestError("the output " + path + " is the input " + input);
    auto file = std::make_unique<files::OutputFile>(path);
    // The tables lie beside the picture, which a stream has no room for.
    if (file->direct())
      throw RequestError(path == "-"
                             ? "pictures go to files, not to standard output"
                             : "the output " + path + " is " + file->kind() + "; give a file name");
    files_.push_back(std::move(file));
  }
  for (const auto& file : files_) file->open();
}

void OutputSet::write(size_t index, const std::vector<uint8_t>& bytes) {
  files_.at(index)->write(bytes);
}

void OutputSet::commit() {
  // Each commit is a rename within a folder that took a temporary file a
  // moment ago.
  for (auto it = files_.rbegin(); it != files_.rend(); ++it) (*it)->commit();
}

}  // namespace tarnwick::pictures
