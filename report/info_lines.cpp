#include "report/info_lines.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "report/visible_text.h"

namespace tarnwick::report {

void add(std::string& text, const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (size > 0) {
    std::string piece(static_cast<size_t>(size) + 1, '\0');
    std::vsnprintf(piece.data(), piece.size(), format, again);
    piece.resize(static_cast<size_t>(size));
    // The plug-in's texts among the values are shown so that a terminal takes
    // none of them for a command; the line end the format gives stays.
    const std::string_view shape(format);
    const size_t ends = shape.size() - std::min(shape.size(), shape.find_last_not_of('\n') + 1);
    const size_t body = piece.size() - std::min(piece.size(), ends);
    text += visibleText(std::string_view(piece).substr(0, body));
    text.append(piece, body, std::string::npos);
  }
  va_end(again);
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

void addUnlisted(std::string& text, const PluginFacts& f) {
  const int32_t listed = static_cast<int32_t>(f.parameters.size());
  if (listed < f.parameterCount)
    add(text, "  (the first %d listed; %d more not shown)\n", listed, f.parameterCount - listed);
}

}  // namespace tarnwick::report
