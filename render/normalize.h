#pragma once
// Loudness to a target by one linear gain per file (or per album), never a
// dynamic change: the plug-in's output is measured whole first, then scaled.
// The gain puts the integrated loudness at the target unless that would put
// the true peak above the ceiling; it is then lowered to meet the ceiling,
// and the shortfall is reported.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/loudness_gating.h"
#include "analysis/loudness_meter.h"

namespace tarnwick::render {

// The ceiling when normalising and none is given, dBTP.
inline constexpr double kDefaultCeilingDbtp = -1.0;

struct NormalizeRequest {
  std::optional<double> targetLufs;  // absent: no normalising
  double ceilingDbtp = kDefaultCeilingDbtp;
  // Off: a gain per file. Together: one gain for every file, from their
  // blocks gated as one programme. Loudest: one gain, the loudest file's.
  enum class Album { Off, Together, Loudest };
  Album album = Album::Off;
  bool active() const { return targetLufs.has_value(); }
  // The second render of an album's file in a process of its own (the
  // first measured it, and the parent chose the gain): the album's gain,
  // and what the first render measured, which this one must measure again.
  struct Decided;
  std::shared_ptr<const Decided> decided;
};

// What a file's plug-in output measured before any gain.
struct UnscaledFigures {
  std::optional<double> integratedLufs;  // absent when too short to gate
  double truePeakDbtp = -INFINITY;
  std::optional<analysis::GatingHistogram> blocks;  // for an album
};

// The gain chosen, and what it gives.
struct GainDecision {
  bool applied = false;  // false: written without gain (gainDb 0)
  double gainDb = 0.0;
  bool limitedByCeiling = false;
  std::optional<double> expectedLufs;  // the loudness with the gain
  std::string note;                    // why no gain, when none
};

// The gain for a programme of that loudness and true peak.
GainDecision decideGain(const std::optional<double>& integratedLufs, double truePeakDbtp,
                        const NormalizeRequest& request);

// The loudness an album is given its gain from: its files' blocks gated
// together, or the loudest file's loudness; absent when no file could be
// gated.
std::optional<double> albumLoudness(const std::vector<const UnscaledFigures*>& files,
                                    NormalizeRequest::Album mode);

// A file's normalisation, as the result reports it.
struct Normalization {
  double targetLufs = 0.0;
  double ceilingDbtp = 0.0;
  std::optional<double> unscaledLufs;
  double unscaledTruePeakDbtp = -INFINITY;
  GainDecision gain;
  // In an album: the mode ("together" or "loudest") and the album's
  // loudness before the gain.
  std::string albumMode;
  std::optional<double> albumLufs;
  size_t albumFiles = 0;
  // In an album, the gating blocks before the gain, for the album's
  // loudness where each file renders in a process of its own.
  std::vector<analysis::GatingHistogram::Entry> unscaledBlocks;
};

struct NormalizeRequest::Decided {
  GainDecision gain;
  Normalization album;  // its album fields
  std::optional<double> unscaledLufs;
  double unscaledTruePeakDbtp = -INFINITY;
};

// The one gain of an album's files, and what their results say of the album.
struct AlbumGain {
  GainDecision decision;
  Normalization album;  // its album fields
};
// The loudness from albumLoudness, limited by the loudest true peak.
AlbumGain albumGain(const std::vector<const UnscaledFigures*>& files,
                    const NormalizeRequest& request);

// "together", "loudest"; "" for Off.
const char* albumModeName(NormalizeRequest::Album mode);

// The summary's line, without its indent: "normalised: gain +3.2 dB, -16.0
// LUFS" or "... gain limited by the true-peak ceiling: -17.2 LUFS, 1.2 LU
// short of -16", or why no gain was applied.
std::string normalizationText(const Normalization& n);

}  // namespace tarnwick::render
