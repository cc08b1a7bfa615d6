/*
 * Turns measured loudness and true peak into one linear gain, and puts the outcome into words.
 * albumGain boils a set of files down to one loudness, through albumLoudness, and one true peak,
 * then hands both to decideGain; normalizationText reads the finished record. Nothing here touches
 * audio or keeps state between calls.
 */
#include "render/normalize.h"

#include <algorithm>
#include <cmath>

#include "platform/decimal_text.h"

namespace tarnwick::render {

namespace {

// The gain the ceiling allows is lowered by this much more, so that the
// rounding of the gain's product and of OUT's sample format (a 16-bit step
// is under 0.0003 dB at the ceiling) cannot take the true peak over it.
constexpr double kCeilingMarginDb = 0.001;

// Negative zero passes db >= 0, so the text's own first character is tested too; without that the
// result could read "+-0.00".
std::string signedDb(double db) {
  const std::string text = platform::fixedText(db, 2);
  return (db >= 0 && text[0] != '-' ? "+" : "") + text;
}

}  // namespace

// request.targetLufs must be set: it is dereferenced unchecked once the loudness proves finite.
// Each early return leaves applied false and gainDb 0, with the reason in note.
GainDecision decideGain(const std::optional<double>& integratedLufs, double truePeakDbtp,
                        const NormalizeRequest& request) {
  GainDecision d;
  if (!integratedLufs) {
    d.note = "too short to gate (under 400 ms), written without gain";
    return d;
  }
  // A true peak of minus infinity is plain silence and is accepted; NaN and plus infinity are not.
  const bool finitePeak = std::isfinite(truePeakDbtp) || truePeakDbtp == -INFINITY;
  if (std::isnan(*integratedLufs) || *integratedLufs == INFINITY || !finitePeak) {
    d.note = "the output holds samples that are not finite numbers, written without gain";
    return d;
  }
  // Has to be ruled out before the subtraction below, which would otherwise give an infinite gain.
  if (*integratedLufs == -INFINITY) {
    d.note = "silent (no block above the absolute gate of -70 LUFS), written without gain";
    return d;
  }
  d.applied = true;
  d.gainDb = *request.targetLufs - *integratedLufs;
  // With a target of -16, a ceiling of -1, a loudness of -20 and a peak of -3, the gain of 4 dB
  // would put the peak at +1; it is cut to 1.999 dB, and -18.001 LUFS is expected.
  if (truePeakDbtp + d.gainDb > request.ceilingDbtp - kCeilingMarginDb) {
    d.gainDb = request.ceilingDbtp - kCeilingMarginDb - truePeakDbtp;
    d.limitedByCeiling = true;
  }
  d.expectedLufs = *integratedLufs + d.gainDb;
  return d;
}

std::optional<double> albumLoudness(const std::vector<const UnscaledFigures*>& files,
                                    NormalizeRequest::Album mode) {
  if (mode == NormalizeRequest::Album::Loudest) {
    std::optional<double> loudest;
    for (const UnscaledFigures* f : files)
      if (f->integratedLufs && std::isfinite(*f->integratedLufs) &&
          (!loudest || *f->integratedLufs > *loudest))
        loudest = f->integratedLufs;
    return loudest;
  }
  // Blocks are pooled before gating, so a longer file weighs more than it would in a mean of the
  // files' loudnesses. Files without blocks add nothing.
  analysis::GatingHistogram all;
  bool any = false;
  for (const UnscaledFigures* f : files)
    if (f->blocks) {
      all.merge(*f->blocks);
      any = true;
    }
  if (!any) return std::nullopt;
  return all.integratedLufs();
}

AlbumGain albumGain(const std::vector<const UnscaledFigures*>& files,
                    const NormalizeRequest& request) {
  AlbumGain a;
  a.album.albumMode = albumModeName(request.album);
  a.album.albumFiles = files.size();
  a.album.albumLufs = albumLoudness(files, request.album);
  double truePeak = -INFINITY;
  // A NaN peak is taken on purpose and then stays, as no comparison with NaN is true; decideGain
  // then refuses a gain for the whole album.
  for (const UnscaledFigures* f : files)
    if (std::isnan(f->truePeakDbtp) || f->truePeakDbtp > truePeak) truePeak = f->truePeakDbtp;
  a.decision = decideGain(a.album.albumLufs, truePeak, request);
  if (!a.album.albumLufs)
    a.decision.note = "no file of the album is long enough to gate; written without gain";
  return a;
}

const char* albumModeName(NormalizeRequest::Album mode) {
  switch (mode) {
    case NormalizeRequest::Album::Together:
      return "together";
    case NormalizeRequest::Album::Loudest:
      return "loudest";
    case NormalizeRequest::Album::Off:
      break;
  }
  return "";
}

std::string normalizationText(const Normalization& n) {
  const std::string target = platform::generalText(n.targetLufs);
  std::string text = "normalised to " + target + " LUFS";
  if (!n.albumMode.empty()) {
    text += " as an album of " + std::to_string(n.albumFiles) + " files (" +
            (n.albumMode == "loudest" ? "from the loudest file" : "gated together");
    if (n.albumLufs) text += "; " + platform::fixedText(*n.albumLufs, 1) + " LUFS before the gain";
    text += ")";
  }
  if (!n.gain.applied) return text + ": " + n.gain.note;
  text += ": gain " + signedDb(n.gain.gainDb) + " dB";
  if (n.gain.limitedByCeiling) {
    // Safe to dereference because decideGain fills expectedLufs whenever it sets limitedByCeiling.
    const double expected = *n.gain.expectedLufs;
    text += "; gain limited by the true-peak ceiling: " + platform::fixedText(expected, 1) +
            " LUFS, " + platform::fixedText(n.targetLufs - expected, 1) + " LU short of " + target;
  }
  return text;
}

}  // namespace tarnwick::render
