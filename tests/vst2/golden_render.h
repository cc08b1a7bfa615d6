#pragma once
// Digest of the fixed 64-bit render in processing_test.cpp, taken once from
// the Linux build. Every build must reproduce it bit for bit; if the processor
// is changed on purpose, take the new value from the test's failure message
// on the Linux build and check that both Windows builds then agree with it.

#include <cstdint>

inline constexpr uint64_t kGoldenRender64Digest = 0x712a9ab50986e195;
