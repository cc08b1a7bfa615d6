#pragma once
// The loudness and peaks of an interleaved stream, per file over all its
// channels: integrated loudness (BS.1770, gated) and loudness range (EBU Tech
// 3342) where the build measures loudness, sample peak and true peak in every
// build. The Linux build measures the loudness with libebur128; the Windows
// builds, which have no libebur128, measure none. The peaks come from our own
// meter (analysis/peak_meter.h) in every build. Memory stays the same however
// long the stream.

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/loudness_gating.h"

namespace tarnwick::analysis {

// What measures: libebur128 and our gating with our peak meter in the Linux
// build, our peak meter alone in the Windows builds
// (analysis/loudness_backend.h).
class LoudnessBackend;

struct LoudnessFigures {
  // False in a build that measures no loudness: integrated loudness and
  // loudness range are then absent whatever the stream.
  bool loudnessMeasured = false;
  // LUFS. Absent when not measured or when the stream is shorter than one
  // gating block (400 ms); minus infinity when no block is above the
  // absolute gate (-70 LUFS), as for silence.
  std::optional<double> integratedLufs;
  // LU. Absent when not measured or when the stream is shorter than one
  // short-term window (3 s); 0 when no window is above the absolute gate.
  std::optional<double> loudnessRangeLu;
  // dBFS and dBTP, minus infinity for silence or no frames.
  double samplePeakDbfs = -INFINITY;
  double truePeakDbtp = -INFINITY;
  int64_t frames = 0;
  // Samples that were not finite numbers. A stream with any has no loudness
  // or peak of a number: integrated loudness, loudness range and both peaks
  // are then NaN if some sample was NaN, else infinite (the loudness range
  // NaN), never the figures of the finite rest, which could meet a target.
  int64_t nonFiniteSamples = 0;
};

class LoudnessMeter {
 public:
  // libebur128's limits, but for the lowest rate: there K-weighting's high
  // shelf (1.68 kHz) must lie under the Nyquist frequency (libebur128 itself
  // crashes under 18 Hz), so the meter starts at the lowest common rate,
  // telephony's.
  static constexpr int kMaxChannels = 64;
  static constexpr int32_t kMinSampleRate = 8000;
  static constexpr int32_t kMaxSampleRate = 2822400;

  // Throws std::invalid_argument for channels or a sample rate outside the
  // limits above, with a message that names them.
  LoudnessMeter(int channels, int32_t sampleRate);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  // Takes the next frames, channels interleaved. Allocates nothing.
  void add(const double* interleaved, int64_t frames);

  // The figures of everything added so far; adding may go on afterwards.
  LoudnessFigures figures() const;

  // The gating blocks of everything added so far, for the integrated
  // loudness of several streams together (GatingHistogram::merge). Absent
  // where no loudness is measured, and for a stream with samples that are
  // not finite numbers.
  std::optional<GatingHistogram> blocks() const;

 private:
  int channels_;
  std::unique_ptr<LoudnessBackend> backend_;
  // Where a block holding samples that are not finite numbers is passed on
  // from, with those samples set to 0.
  std::vector<double> cleaned_;
  int64_t frames_ = 0;
  int64_t nonFiniteSamples_ = 0;
  bool notANumber_ = false;  // some sample was NaN
};

}  // namespace tarnwick::analysis
