#pragma once
// What an IsolatedPlugin and the plug-in host program it starts say to each
// other over their socket: frames of a 32-bit length (this machine's order:
// both ends are this build) and that many bytes, the first of which names the
// request; a reply starts with its request's name, or with Threw when the
// plug-in threw instead. Numbers go as their bytes, text and bytes as a
// 32-bit length and the bytes. Audio does not travel here: it is in the
// memory both map (see isolated_plugin.h).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "host/byte_stream.h"

namespace tarnwick::host::wire {

enum class Op : uint8_t {
  Loaded,  // the host's first frame: the plug-in loaded and its description, or why not
  ParameterName,
  ParameterSymbol,
  ParameterId,
  ParameterValue,
  ParameterDisplay,
  ParameterLabel,
  SetParameter,
  Prepare,
  Start,
  Stop,
  Process,
  Tail,
  Latency,
  LoadPreset,
  PresetBytes,
  Quit,   // no reply: the host ends
  Threw,  // instead of a reply: what the plug-in threw; the host then ends
};

// The descriptors the host program finds its socket and its audio memory at.
inline constexpr int kChannelDescriptor = 3;
inline constexpr int kMemoryDescriptor = 4;

// The status the host ends with once the plug-in has thrown.
inline constexpr int kThrewStatus = 70;

// The largest frame either end takes: a state of the most the host takes,
// with room for what goes with it.
inline constexpr size_t kMaxFrameBytes = kMaxStateBytes + (size_t(1) << 20);

// Appends to a frame being made in a buffer that is kept between frames, so
// that making one of a size made before allocates nothing.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& buffer) : b_(buffer) {
    b_.clear();
    b_.resize(sizeof(uint32_t));
  }
  template <typename T>
  Writer& put(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const size_t at = b_.size();
    b_.resize(at + sizeof value);
    std::memcpy(b_.data() + at, &value, sizeof value);
    return *this;
  }
  Writer& op(Op value) { return put(static_cast<uint8_t>(value)); }
  Writer& flag(bool value) { return put(static_cast<uint8_t>(value ? 1 : 0)); }
  Writer& bytes(const void* data, size_t count) {
    put(static_cast<uint32_t>(count));
    const size_t at = b_.size();
    b_.resize(at + count);
    if (count > 0) std::memcpy(b_.data() + at, data, count);
    return *this;
  }
  Writer& text(const std::string& value) { return bytes(value.data(), value.size()); }
  // Writes the frame's length in front: the buffer is then the frame to send.
  void finish() {
    const auto length = static_cast<uint32_t>(b_.size() - sizeof(uint32_t));
    std::memcpy(b_.data(), &length, sizeof length);
  }

 private:
  std::vector<uint8_t>& b_;
};

// Reads a frame's payload; once anything was missing, ok() is false and every
// later read gives zeros.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
  bool ok() const { return ok_; }
  template <typename T>
  T get() {
    T value{};
    if (!take(sizeof value)) return value;
    std::memcpy(&value, at_ - sizeof value, sizeof value);
    return value;
  }
  Op op() { return static_cast<Op>(get<uint8_t>()); }
  bool flag() { return get<uint8_t>() != 0; }
  std::string text() {
    const auto count = get<uint32_t>();
    if (!take(count)) return {};
    return std::string(reinterpret_cast<const char*>(at_ - count), count);
  }
  std::vector<uint8_t> bytes() {
    const auto count = get<uint32_t>();
    if (!take(count)) return {};
    return std::vector<uint8_t>(at_ - count, at_);
  }

 private:
  bool take(size_t count) {
    if (!ok_ || static_cast<size_t>(end_ - at_) < count) {
      ok_ = false;
      return false;
    }
    at_ += count;
    return true;
  }
  const uint8_t* at_;
  const uint8_t* end_;
  bool ok_ = true;
};

}  // namespace tarnwick::host::wire
