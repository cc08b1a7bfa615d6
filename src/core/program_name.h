#pragma once
// The name of the effect's one setting, which hosts show and may rename. It
// is kept in place, so renaming allocates nothing.

#include <array>
#include <string_view>

namespace tarnwick::core {

class ProgramName {
 public:
  // Room for any name a format hands over; each format cuts names to what
  // its interface allows before they get here.
  static constexpr size_t kCapacity = 127;

  // Keeps at most kCapacity bytes of name.
  void set(std::string_view name);
  std::string_view view() const { return std::string_view(text_.data()); }

 private:
  std::array<char, kCapacity + 1> text_{};
};

}  // namespace tarnwick::core
