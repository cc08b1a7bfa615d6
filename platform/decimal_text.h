#pragma once
// Numbers as text, with a decimal point in every locale. The C library's
// printf and strtod follow LC_NUMERIC, which a plug-in may change for the
// whole process at any time (GTK- and Qt-based ones call setlocale()), so the
// tool writes and reads every number it prints, stores or is given through
// these, never through printf's %f, %g and %e or strtod.

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tarnwick::platform {

// As printf's "%.*f" in the "C" locale: "0.061", "-inf", "nan".
inline std::string fixedText(double value, int decimals) {
  std::array<char, 400> text;  // the largest double has 309 digits before the point
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value,
                                 std::chars_format::fixed, decimals);
  return end.ec == std::errc{} ? std::string(text.data(), end.ptr) : std::string("?");
}

// As printf's "%.*g" in the "C" locale (6 significant digits unless told).
inline std::string generalText(double value, int precision = 6) {
  std::array<char, 64> text;
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value,
                                 std::chars_format::general, precision);
  return end.ec == std::errc{} ? std::string(text.data(), end.ptr) : std::string("?");
}

// The whole of text as a number, as strtod reads a decimal one in the "C"
// locale: an optional sign, digits with an optional point, an optional
// exponent, or "inf", "infinity" or "nan" in any case. Nothing else may
// come before or after it, and one beyond the range of double is none.
inline std::optional<double> parsedDecimal(std::string_view text) {
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  double value = 0;
  const auto end =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (text.empty() || end.ec != std::errc{} || end.ptr != text.data() + text.size())
    return std::nullopt;
  return value;
}

}  // namespace tarnwick::platform
