#pragma once
// What measures for the loudness meter, one kind per build: libebur128 with
// our gating and our peak meter on Linux (loudness_backend_ebur128.cpp), our
// peak meter alone on Windows (loudness_backend_peaks.cpp). Only the meter
// uses it.

#include <cstdint>
#include <memory>

#include "analysis/loudness_meter.h"

namespace tarnwick::analysis {

class GatingHistogram;

class LoudnessBackend {
 public:
  // For channels and a sample rate within the meter's limits.
  static std::unique_ptr<LoudnessBackend> make(int channels, int32_t sampleRate);
  virtual ~LoudnessBackend() = default;
  // Frames of finite samples, channels interleaved. Allocates nothing.
  virtual void add(const double* interleaved, int64_t frames) = 0;
  // Every figure but the counts of frames and of samples not finite.
  virtual void fill(LoudnessFigures& figures) const = 0;
  // The gating blocks' histogram; null where no loudness is measured.
  virtual const GatingHistogram* blocks() const { return nullptr; }
};

}  // namespace tarnwick::analysis
