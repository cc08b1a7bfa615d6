#include <cctype>

#include "files/audio_file.h"

namespace tarnwick::files {

std::string extensionOf(const std::string& path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size())
    return {};
  // A leading dot marks a hidden file, not an extension.
  if (dot == 0 || (slash != std::string::npos && dot == slash + 1)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace tarnwick::files
