#pragma once
// The documents the tool prints for programs to read (--json): JSON objects
// whose fields keep the order they are set in, each starting with the
// document's schema and the tool that made it, and printed as valid UTF-8
// whatever bytes a plug-in put in its texts.

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace tarnwick::report {

using Json = nlohmann::ordered_json;

// Goes up when a field changes its meaning or goes away; new fields leave it.
inline constexpr int kSchema = 3;

// {"schema": kSchema, "tool": tool}, for the command to add its fields to.
Json document(const std::string& tool);

// The document as text, indented, with a line end. Bytes that are not UTF-8
// become U+FFFD, the replacement character, one for each bad sequence.
std::string documentText(const Json& document);

// text with every byte sequence that is not UTF-8 replaced as documentText
// replaces it.
std::string validUtf8(const std::string& text);

}  // namespace tarnwick::report
