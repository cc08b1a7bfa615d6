/*
 * Makes text fit for XML in one pass over its bytes, after validUtf8 has dealt with broken
 * sequences. As each byte is looked at once, the & of an escape just written is not escaped again.
 */
#include "report/xml_text.h"

#include "report/document.h"

namespace tarnwick::report {

std::string xmlText(const std::string& raw, bool attribute) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  const std::string text = report::validUtf8(raw);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += attribute ? "&quot;" : "\"";
        continue;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        continue;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        continue;
      case '\r':
        // Escaped outside attributes too, since an XML parser turns a bare carriage return into a
        // line feed.
        out += "&#13;";
        continue;
      default:
        break;
    }
    // Tab, line feed and carriage return were handled above; the other control characters, such as
    // 0x1B, become U+FFFD.
    if (c < 0x20) {
      out += kReplacement;
    } else if (c == 0xEF && text.compare(i, 2, "\xEF\xBF") == 0 && i + 2 < text.size() &&
               (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
      out += kReplacement;  // U+FFFE and U+FFFF
      // With the loop's own step this passes all three bytes of the sequence.
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string xmlAttribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + xmlText(value, true) + "\"";
}

}  // namespace tarnwick::report
