#pragma once
// Text in the XML documents the tool writes (the JUnit files of validate and
// render).

#include <string>

namespace tarnwick::report {

// Text for XML, valid UTF-8 holding only characters XML 1.0 allows (others
// become U+FFFD, as bytes that are not UTF-8 do), with the markup characters
// escaped; in an attribute also the white space that the parser would
// otherwise turn into blanks.
std::string xmlText(const std::string& raw, bool attribute);

// ` name="value"`, the value escaped.
std::string xmlAttribute(const char* name, const std::string& value);

}  // namespace tarnwick::report
