#pragma once
// Text a plug-in gave, made safe to show on a terminal: what is printable
// stays as it is, valid UTF-8 included; control characters (escape, bell,
// line ends, the C1 controls), DEL and bytes that are not UTF-8 are shown as
// escapes (\x1b, \u009b), so that none of them acts on the terminal. The
// documents for programs escape such text their own way (JSON, XML).

#include <string>
#include <string_view>

namespace tarnwick::report {

std::string visibleText(std::string_view text);

}  // namespace tarnwick::report
