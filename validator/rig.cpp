/*
 * Generates test signals, runs a processing callback over guarded buffers and records what it did
 * to them. Rig::run fills the inputs from Signal::at and the outputs with a marker value, makes
 * the call, then inspects the samples, the guard zones and the inputs, block by block. Its
 * findings add up in a ProcessStats, which callers may merge with others before problems() puts
 * them into words. Processing in place shares buffers between input and output, so unwritten
 * samples and changed inputs are not looked for there.
 */
#include "validator/rig.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/decimal_text.h"

namespace tarnwick::validator {
namespace {

// The bit pattern the host leaves in output buffers and guard zones: a quiet
// NaN with a payload no arithmetic produces.
constexpr uint32_t kFloatMark = 0x7FC0BEEFu;
constexpr uint64_t kDoubleMark = 0x7FF8BEEFDEADBEEFull;

template <typename Sample>
Sample markValue() {
  Sample v;
  if constexpr (sizeof(Sample) == 4)
    std::memcpy(&v, &kFloatMark, 4);
  else
    std::memcpy(&v, &kDoubleMark, 8);
  return v;
}

// Compares bits, since a NaN is unequal even to itself and other NaNs must not pass for the mark.
template <typename Sample>
bool isMark(Sample v) {
  if constexpr (sizeof(Sample) == 4) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits == kFloatMark;
  } else {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return bits == kDoubleMark;
  }
}

constexpr int32_t kGuardSamples = 64;

}  // namespace

double Signal::at(int channel, int64_t n, double sampleRate) const {
  switch (kind) {
    case SignalKind::Silence:
      return 0.0;
    case SignalKind::Constant:
      return constant;
    case SignalKind::Tone:
      break;
  }
  const double t = double(n) / sampleRate;
  const double pi2 = 6.283185307179586;
  // Channel 0 has its own pitch and all others share one, so swapped first channels show; at 44100
  // Hz, 441 Hz repeats every 100 frames.
  const double f = channel == 0 ? 441.0 : 663.0;
  // A noise value from the frame number alone (a 64-bit integer hash).
  uint64_t h = static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(channel);
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  const double noise = (double(h >> 11) * 0x1.0p-53 - 0.5) * 0.05;
  // The amplitudes add up to at most 0.35 + 0.175 + 0.025 = 0.55.
  return 0.35 * std::sin(pi2 * f * t) + 0.35 * std::sin(pi2 * 3.1 * f * t) * 0.5 + noise;
}

void ProcessStats::merge(const ProcessStats& o) {
  frames += o.frames;
  peak = std::fmax(peak, o.peak);
  nonFinite += o.nonFinite;
  denormal += o.denormal;
  unwritten += o.unwritten;
  wroteBeyond = wroteBeyond || o.wroteBeyond;
  changedInput = changedInput || o.changedInput;
}

// A bound of 0 or less turns the peak test off, and a peak equal to the bound passes. Denormals
// are not reported here; outputValues judges them itself, after silence.
std::string ProcessStats::problems(double bound, bool judgeValues) const {
  std::string p;
  auto add = [&](const std::string& s) { p += (p.empty() ? "" : "; ") + s; };
  if (unwritten > 0) add(std::to_string(unwritten) + " output samples left unwritten");
  if (judgeValues && nonFinite > 0) add(std::to_string(nonFinite) + " output samples not finite");
  if (wroteBeyond) add("wrote past the end of the block");
  if (changedInput) add("wrote into its input buffers");
  if (judgeValues && bound > 0 && peak > bound) {
    add("output peak " + platform::generalText(peak, 9) + " beyond the bound " +
        platform::generalText(bound, 9));
  }
  return p;
}

template <typename Sample>
Rig<Sample>::Rig(int32_t inputs, int32_t outputs, int32_t maxFrames)
    : inputs_(inputs),
      outputs_(outputs),
      capacity_(maxFrames),
      in_(static_cast<size_t>(inputs),
          std::vector<Sample>(static_cast<size_t>(maxFrames + kGuardSamples))),
      out_(static_cast<size_t>(outputs),
           std::vector<Sample>(static_cast<size_t>(maxFrames + kGuardSamples))) {
  // These pointers stay good because the channel buffers are never resized afterwards. The null
  // added at the end also gives a rig without channels a pointer array that is not empty.
  for (auto& c : in_) inPtr_.push_back(c.data());
  for (auto& c : out_) outPtr_.push_back(c.data());
  inPtr_.push_back(nullptr);
  outPtr_.push_back(nullptr);
}

template <typename Sample>
ProcessStats Rig<Sample>::run(const Call& call, double rate, int64_t frames, int32_t blockSize,
                              const Signal& signal, int64_t& position, bool inPlace,
                              std::vector<std::vector<double>>* keep) {
  ProcessStats stats;
  const Sample mark = markValue<Sample>();
  std::vector<Sample*> outputs = outPtr_;
  // With one input and two outputs, output 0 becomes input 0's buffer and output 1 keeps its own.
  if (inPlace)
    for (int32_t c = 0; c < std::min(inputs_, outputs_); ++c)
      outputs[static_cast<size_t>(c)] = in_[static_cast<size_t>(c)].data();
  if (keep) keep->assign(static_cast<size_t>(outputs_), {});
  std::vector<std::vector<Sample>> inputCopy(static_cast<size_t>(inputs_));
  int64_t done = 0;
  // A zero-frame call comes first when there is nothing to do; it must not
  // touch the outputs either.
  do {
    // The last block may be short: 1000 frames in blocks of 512 give calls of 512 and 488.
    // blockSize must be at least 1 when there are frames to process, or the loop would make no
    // progress.
    const int32_t n =
        static_cast<int32_t>(std::min<int64_t>({frames - done, blockSize, capacity_}));
    for (int32_t c = 0; c < inputs_; ++c) {
      auto& buffer = in_[static_cast<size_t>(c)];
      for (int32_t i = 0; i < n; ++i)
        buffer[static_cast<size_t>(i)] = static_cast<Sample>(signal.at(c, position + i, rate));
      for (int32_t i = n; i < capacity_ + kGuardSamples; ++i) buffer[static_cast<size_t>(i)] = mark;
      if (!inPlace) inputCopy[static_cast<size_t>(c)].assign(buffer.begin(), buffer.begin() + n);
    }
    // Refilled before every call, so that samples from the previous block cannot pass for newly
    // written ones.
    for (auto& buffer : out_) std::fill(buffer.begin(), buffer.end(), mark);
    call(inPtr_.data(), outputs.data(), n);

    for (int32_t c = 0; c < outputs_; ++c) {
      const Sample* o = outputs[static_cast<size_t>(c)];
      for (int32_t i = 0; i < n; ++i) {
        const Sample v = o[i];
        // In place, the buffer held the input before the call, so a mark found there was put out
        // by the callback and counts as not finite.
        if (isMark(v) && !inPlace) {
          ++stats.unwritten;
        } else if (!std::isfinite(v)) {
          ++stats.nonFinite;
        } else {
          const double a = std::fabs(static_cast<double>(v));
          if (a > stats.peak) stats.peak = a;
          // The limit is that of Sample: 1e-39 is denormal as a float but normal as a double.
          if (a != 0.0 && a < std::numeric_limits<Sample>::min()) ++stats.denormal;
        }
        if (keep) (*keep)[static_cast<size_t>(c)].push_back(static_cast<double>(v));
      }
      // The watched zone starts at the end of this block, not of the buffer: with a capacity of
      // 4096 and a call of 1 frame, 4159 samples are checked.
      for (int32_t i = n; i < capacity_ + kGuardSamples; ++i)
        if (!isMark(o[i])) stats.wroteBeyond = true;
    }
    if (!inPlace)
      for (int32_t c = 0; c < inputs_; ++c)
        for (int32_t i = 0; i < n; ++i) {
          const Sample a = in_[static_cast<size_t>(c)][static_cast<size_t>(i)];
          const Sample b = inputCopy[static_cast<size_t>(c)][static_cast<size_t>(i)];
          // A bytewise comparison notices even 0.0 replaced by -0.0.
          if (std::memcmp(&a, &b, sizeof a) != 0) stats.changedInput = true;
        }
    done += n;
    // Moves the caller's own variable, so a later run given the same one continues the signal
    // without a jump.
    position += n;
    stats.frames += n;
  } while (done < frames);
  return stats;
}

// The header declares these two extern and the member bodies are here, so another sample type
// would need its own line, and a mark of its size.
template class Rig<float>;
template class Rig<double>;

}  // namespace tarnwick::validator
