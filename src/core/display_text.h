#pragma once
// The text a parameter value is shown as: an integer part, a point and as
// many fraction digits as fill eight characters, truncated (never rounded up).

#include <array>
#include <optional>
#include <string_view>

namespace tarnwick::core {

inline constexpr int kDisplayWidth = 8;

// The text held in place, so that producing it allocates nothing.
class DisplayText {
 public:
  std::string_view view() const { return std::string_view(chars_.data()); }
  const char* c_str() const { return chars_.data(); }

 private:
  friend DisplayText displayText(float value);
  std::array<char, kDisplayWidth + 1> chars_{};
};

// 0.7f gives "0.699999" and 1.0f "1.000000": the fraction's digits are the
// float's own decimals. A value outside 0 to 1 keeps the same form in the
// eight characters ("12.50000", "-0.25000"); values whose integer part cannot
// be shown, infinities and not-a-number give "huge", "-huge", "inf", "-inf"
// and "nan".
DisplayText displayText(float value);

// The value a typed text names, for formats whose hosts let users type one:
// the smallest float whose exact value is at or above the text's decimal
// value. Because the display truncates, that is the float whose display gives
// the text back: displayText(*parseDisplayText(t)) is t for every t that
// displayText gives for a value from 0 to 1 ("0.699999" gives the float just
// above 0.699999, not the nearest one, which may lie below it). The text is a
// plain decimal (digits with at most one point, blanks around it allowed);
// anything else, and any value outside 0 to 1, gives nothing. Allocates
// nothing.
std::optional<float> parseDisplayText(std::string_view text);

}  // namespace tarnwick::core
