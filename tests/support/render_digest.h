#pragma once
// Fixed renders whose bytes are pinned by digest, so that any change to what
// a build puts out, through any format, is seen at once. Each format's test
// drives its own plug-in through the same cases and compares with the digests
// below; both precisions where the format has them.
//
// The C library's generator is seeded with 1 just before each instance is
// made, so the noise states are the same for every case. glibc's and msvcrt's
// generators give different sequences, and the noise reaches the output (the
// input has silent runs, and the 32-bit path adds a dither), so each case has
// one digest per C library.

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace tarnwick::testing::render_digest {

inline constexpr size_t kFrames = 9000;
inline constexpr unsigned kSeed = 1;

// Block sizes taken in turn until the render is done; zero-frame calls and
// sizes that straddle the kernels' internal chunks are among them.
inline constexpr std::array<int32_t, 11> kBlockSplit = {1, 7,    0,  300, 1023, 64,
                                                        0, 4096, 13, 2,   255};

struct Case {
  const char* name;
  float sampleRate;
  std::array<float, 10> parameters;
  // FNV-1a of the left channel's bytes followed by the right channel's.
  uint64_t digest32Glibc, digest64Glibc;
  uint64_t digest32Msvcrt, digest64Msvcrt;
};

inline constexpr std::array<Case, 3> kCases = {{
    {"defaults_44k1",
     44100.0f,
     {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
     0x4c2a5dff8536a867,
     0x367b5b2ac8c575f6,
     0x338f5431b65c8e8d,
     0x8dcb47eb7471b424},
    {"mixed_48k",
     48000.0f,
     {0.0f, 1.0f, 0.25f, 0.75f, 0.5f, 0.9f, 0.1f, 0.6f, 0.4f, 0.8f},
     0x38c62682afd770aa,
     0x5622899933bd4ac9,
     0x483ec7ce970b45c3,
     0xd7dd1709b494d67e},
    {"edges_96k",
     96000.0f,
     {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f},
     0xa128acb81b906e6c,
     0x4e0134ef1dd3e9b3,
     0xf9300cfee518a833,
     0xd578f2d3995e0bf6},
}};

#if defined(_WIN32)
inline constexpr bool kMsvcrt = true;
#else
inline constexpr bool kMsvcrt = false;
#endif

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

inline uint64_t expected32(const Case& c) { return kMsvcrt ? c.digest32Msvcrt : c.digest32Glibc; }
inline uint64_t expected64(const Case& c) { return kMsvcrt ? c.digest64Msvcrt : c.digest64Glibc; }

// Integer arithmetic and one IEEE multiply per sample, so the input is the
// same bits on every build. It has runs of exact silence (the input guard's
// noise), a stretch above full scale (the limit), and one not-a-number and
// one infinity on each channel.
template <typename Sample>
struct Input {
  std::vector<Sample> left, right;
  Input() : left(kFrames), right(kFrames) {
    uint32_t state = 0x9E3779B9u;
    for (size_t i = 0; i < kFrames; ++i) {
      for (Sample* out : {&left[i], &right[i]}) {
        state = state * 1664525u + 1013904223u;
        const double unit = static_cast<double>(state >> 8) * (1.0 / 16777216.0);  // [0, 1)
        const double scale = (i / 1500) % 3 == 2 ? 1.7 : 0.6;
        *out = static_cast<Sample>((unit * 2.0 - 1.0) * scale);
      }
      if ((i / 800) % 4 == 1) left[i] = right[i] = 0;
    }
    left[5000] = std::numeric_limits<Sample>::quiet_NaN();
    right[6001] = std::numeric_limits<Sample>::infinity();
  }
};

// FNV-1a of the bytes, going on from h.
inline uint64_t fnv1a(const void* data, size_t size, uint64_t h = 0xcbf29ce484222325ull) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    h ^= bytes[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

template <typename Sample>
uint64_t digestOf(const std::vector<Sample>& left, const std::vector<Sample>& right) {
  return fnv1a(right.data(), right.size() * sizeof(Sample),
               fnv1a(left.data(), left.size() * sizeof(Sample)));
}

// Calls process(begin, frames) over the whole render in the split's blocks.
template <typename Process>
void forEachBlock(Process&& process) {
  size_t begin = 0;
  for (size_t n = 0; begin < kFrames; ++n) {
    const size_t wanted = static_cast<size_t>(kBlockSplit[n % kBlockSplit.size()]);
    const size_t frames = wanted < kFrames - begin ? wanted : kFrames - begin;
    process(begin, static_cast<int32_t>(frames));
    begin += frames;
  }
}

inline std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace tarnwick::testing::render_digest
