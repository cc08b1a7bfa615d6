#pragma once
// SHA-256 digests as lowercase hexadecimal, of bytes or of a file's
// contents: what a journal records of each output, so that a later run can
// tell an output that is still the one rendered from one altered since.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

std::string sha256Hex(std::string_view bytes);

// The digest of the file at path (UTF-8), read in pieces; nullopt, with the
// reason in error, where it cannot be read.
std::optional<std::string> fileSha256Hex(const std::string& path, std::string& error);

}  // namespace tarnwick::platform
