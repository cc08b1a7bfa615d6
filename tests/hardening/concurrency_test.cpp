// One instance driven from several threads at once, as hosts do: the audio
// thread processes blocks while other threads set and read parameters, read
// their display texts, save and restore the state block and rename the program.
//
// Every block is checked twice. Its output must be finite and within the
// limiter's range; and it must be exactly the output the processor core gives
// for one consistent reading of the parameters. Only parameter 3 ever changes
// value (between two values), so a block can have read one of two snapshots:
// the core is run from the block's starting state with each, and one of them
// must reproduce the plug-in's bytes. A block that saw a change part-way
// through, or mixed values, matches neither. (When a short block happens to
// give the same bytes under both, both resulting states are followed.)

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dsp/processor.h"
#include "tests/support/processor_run.h"
#include "tests/support/stereo_buffer.h"
#include "tests/support/vst2_host.h"

namespace tarnwick::testing {
namespace {

using namespace vst;

constexpr int kParams = dsp::kParameterCount;
constexpr int kToggled = 3;
constexpr float kToggleValues[2] = {0.25f, 0.75f};
constexpr float kSampleRate = 44100.0f;

// Values exactly representable and inside 0..1, so a save and restore gives
// them back unchanged while the other threads keep rewriting them.
constexpr std::array<float, kParams> kFixedValues = {
    0.5f, 0.125f, 0.875f, kToggleValues[0], 0.0f, 1.0f, 0.375f, 0.625f, 0.25f, 0.5625f};

bool isExpectedValue(int index, float value) {
  if (index == kToggled) return value == kToggleValues[0] || value == kToggleValues[1];
  return value == kFixedValues[index];
}

dsp::ParameterValues snapshotWith(float toggled) {
  dsp::ParameterValues values;
  std::copy(kFixedValues.begin(), kFixedValues.end(), values.begin());
  values[kToggled] = toggled;
  return values;
}

// The input for a block: a deterministic sweep of levels, with stretches of
// silence so the input guard's noise path runs too.
template <typename Sample>
void fillInput(StereoBuffer<Sample>& in, int32_t frames, uint32_t& state) {
  for (int32_t i = 0; i < frames; ++i) {
    state = state * 1664525u + 1013904223u;
    const double unit = static_cast<double>(state >> 8) * (1.0 / 16777216.0);
    const bool silent = (state >> 28) == 0;
    in.left[i] = silent ? Sample(0) : static_cast<Sample>(unit * 1.6 - 0.8);
    in.right[i] = silent ? Sample(0) : static_cast<Sample>(0.8 - unit * 1.2);
  }
}

// The limiter's range as the 32-bit path can store it: the bound itself
// rounded away by one float step.
template <typename Sample>
constexpr double kOutputBound = 1.0;
template <>
constexpr double kOutputBound<float> = 1.0000001192092896;

template <typename Sample>
bool withinLimits(const std::vector<Sample>& samples, int32_t frames) {
  for (int32_t i = 0; i < frames; ++i) {
    const double v = samples[i];
    if (!std::isfinite(v) || v < -kOutputBound<Sample> || v > kOutputBound<Sample>) return false;
  }
  return true;
}

class BlockChecker {
 public:
  BlockChecker(const Instance& instance, const dsp::Processor& reference)
      : instance_(instance), candidates_{reference} {}

  // Processes one block of the given size and precision through the record and
  // checks it. Returns false, with the reason in failure_, for a bad block.
  bool processBlock(int32_t frames, bool doublePrecision) {
    return doublePrecision ? run<double>(frames) : run<float>(frames);
  }

  std::string failure_;
  long blocks_ = 0;
  long matched_[2] = {0, 0};  // blocks that only one reading explains, per reading

 private:
  template <typename Sample>
  struct Buffers {
    StereoBuffer<Sample> in, out, ref;
    explicit Buffers(size_t n) : in(n), out(n), ref(n) {}
  };

  template <typename Sample>
  Buffers<Sample>& buffers();

  template <typename Sample>
  void processCore(dsp::Processor& core, Buffers<Sample>& b, int32_t frames, float toggled) {
    processRange(core, b.in, b.ref, 0, frames, kSampleRate, snapshotWith(toggled));
  }

  template <typename Sample>
  bool run(int32_t frames) {
    Buffers<Sample>& b = buffers<Sample>();
    fillInput(b.in, frames, signalState_);
    if constexpr (sizeof(Sample) == sizeof(float)) {
      instance_.process32(b.in.left, b.in.right, b.out.left, b.out.right, 0, frames);
    } else {
      instance_.process64(b.in.left, b.in.right, b.out.left, b.out.right, 0, frames);
    }
    ++blocks_;
    const std::string where = "block " + std::to_string(blocks_) + " (" + std::to_string(frames) +
                              " frames, " + (sizeof(Sample) == sizeof(float) ? "32" : "64") +
                              "-bit)";
    if (!withinLimits(b.out.left, frames) || !withinLimits(b.out.right, frames)) {
      failure_ = where + ": output not finite or outside the limits";
      return false;
    }
    if (frames <= 0) {
      // An empty block only recomputes the block values, which every block
      // recomputes before use, so either reading leaves the same sound ahead.
      for (dsp::Processor& state : candidates_) processCore(state, b, frames, kToggleValues[0]);
      return true;
    }
    // A short block may round to the same 32-bit output under both readings
    // while its state differs, so every state the output allows is followed
    // until later blocks tell them apart.
    const size_t bytes = static_cast<size_t>(frames) * sizeof(Sample);
    std::vector<dsp::Processor> survivors;
    bool explains[2] = {false, false};
    for (const dsp::Processor& state : candidates_) {
      for (int candidate = 0; candidate < 2; ++candidate) {
        dsp::Processor trial = state;
        processCore(trial, b, frames, kToggleValues[candidate]);
        if (std::memcmp(b.out.left.data(), b.ref.left.data(), bytes) == 0 &&
            std::memcmp(b.out.right.data(), b.ref.right.data(), bytes) == 0) {
          explains[candidate] = true;
          if (survivors.size() < kMaxCandidates) survivors.push_back(trial);
        }
      }
    }
    if (survivors.empty()) {
      failure_ = where + ": output is that of no single reading of the parameters";
      return false;
    }
    if (explains[0] != explains[1]) ++matched_[explains[0] ? 0 : 1];
    candidates_ = std::move(survivors);
    return true;
  }

  static constexpr size_t kMaxFrames = 1024;
  static constexpr size_t kMaxCandidates = 16;
  const Instance& instance_;
  std::vector<dsp::Processor> candidates_;
  uint32_t signalState_ = 0x9E3779B9u;
  Buffers<float> floatBuffers_{kMaxFrames};
  Buffers<double> doubleBuffers_{kMaxFrames};
};

template <>
BlockChecker::Buffers<float>& BlockChecker::buffers<float>() {
  return floatBuffers_;
}
template <>
BlockChecker::Buffers<double>& BlockChecker::buffers<double>() {
  return doubleBuffers_;
}

// Each worker runs its loop until told to stop and reports what it found wrong.
struct Worker {
  std::thread thread;
  std::string failure;
  long rounds = 0;
};

TEST(ConcurrencyTest, BlocksSeeOneReadingWhileOtherThreadsUseTheInstance) {
  ASSERT_TRUE(PluginModule::get().loaded()) << PluginModule::get().loadError();
  TestHost::reset();

  // The instance and the reference core draw the same noise states.
  const unsigned kSeed = 8675309;
  seedCLibraryGenerator(kSeed);
  Instance instance;
  ASSERT_TRUE(instance);
  seedCLibraryGenerator(kSeed);
  dsp::Processor reference(&drawFromCLibrary);

  instance.dispatch(effSetSampleRate, 0, 0, nullptr, kSampleRate);
  instance.dispatch(effSetBlockSize, 0, 1024);
  instance.dispatch(effMainsChanged, 0, 1);
  for (int i = 0; i < kParams; ++i) instance.setParameter(i, kFixedValues[i]);

  // The display texts each parameter can show, taken before the threads start.
  std::vector<std::vector<std::string>> displays(kParams);
  for (int i = 0; i < kParams; ++i) displays[i].push_back(instance.text(effGetParamDisplay, i));
  for (float v : {kToggleValues[1], kToggleValues[0]}) {
    instance.setParameter(kToggled, v);
    displays[kToggled].push_back(instance.text(effGetParamDisplay, kToggled));
  }

  std::atomic<bool> stop{false};
  std::vector<Worker> workers(5);

  // Rewrites every value it does not own with the value it already has, and
  // tries the indices outside the set, which must change nothing.
  workers[0].thread = std::thread([&, &w = workers[0]] {
    while (!stop.load()) {
      for (int i = -1; i <= kParams; ++i) {
        if (i != kToggled) instance.setParameter(i, i >= 0 && i < kParams ? kFixedValues[i] : 0.3f);
      }
      ++w.rounds;
    }
  });
  // The one value that changes, flipped back and forth.
  workers[1].thread = std::thread([&, &w = workers[1]] {
    while (!stop.load()) {
      instance.setParameter(kToggled, kToggleValues[w.rounds % 2]);
      ++w.rounds;
      std::this_thread::yield();
    }
  });
  // Reads values and display texts; each must be one the instance can have.
  workers[2].thread = std::thread([&, &w = workers[2]] {
    while (!stop.load() && w.failure.empty()) {
      for (int i = 0; i < kParams; ++i) {
        const float v = instance.getParameter(i);
        if (!isExpectedValue(i, v))
          w.failure = "parameter " + std::to_string(i) + " read as " + std::to_string(v);
        char text[kVstMaxParamStrLen + 1 + 8];
        std::memset(text, 'x', sizeof text);
        instance.dispatch(effGetParamDisplay, i, 0, text);
        const std::string shown(text, strnlen(text, kVstMaxParamStrLen + 1));
        const auto& allowed = displays[i];
        if (std::find(allowed.begin(), allowed.end(), shown) == allowed.end()) {
          w.failure = "parameter " + std::to_string(i) + " displayed as \"" + shown + "\"";
        }
      }
      if (instance.getParameter(kParams) != 0.0f || instance.getParameter(-1) != 0.0f) {
        w.failure = "a read outside the set did not give 0";
      }
      ++w.rounds;
    }
  });
  // Saves the state block and restores what it saved.
  workers[3].thread = std::thread([&, &w = workers[3]] {
    while (!stop.load() && w.failure.empty()) {
      void* data = nullptr;
      const VstIntPtr size = instance.dispatch(effGetChunk, w.rounds % 2, 0, &data);
      if (size != 40 || !data) {
        w.failure = "a save gave " + std::to_string(size) + " bytes";
        break;
      }
      unsigned char saved[40];
      std::memcpy(saved, data, sizeof saved);
      for (int i = 0; i < kParams; ++i) {
        float v;
        std::memcpy(&v, saved + 4 * i, sizeof v);
        if (!isExpectedValue(i, v))
          w.failure = "parameter " + std::to_string(i) + " saved as " + std::to_string(v);
      }
      if (instance.dispatch(effSetChunk, 0, sizeof saved, saved) != 0) {
        w.failure = "a restore did not answer 0";
      }
      ++w.rounds;
    }
  });
  // Renames the program, with names longer than the limit too, and reads it back.
  workers[4].thread = std::thread([&, &w = workers[4]] {
    const std::string names[] = {"Default", "A", "Thirty characters of a name!!", ""};
    while (!stop.load() && w.failure.empty()) {
      const std::string& name = names[w.rounds % 4];
      std::vector<char> text(name.begin(), name.end());
      text.push_back('\0');
      instance.dispatch(effSetProgramName, 0, 0, text.data());
      char back[kVstMaxProgNameLen + 1 + 8] = {};
      instance.dispatch(effGetProgramName, 0, 0, back);
      if (std::string(back) != name.substr(0, kVstMaxProgNameLen)) {
        w.failure = "program name read back as \"" + std::string(back) + "\"";
      }
      ++w.rounds;
    }
  });

  // The audio thread: blocks of many sizes, both precisions, for a bounded
  // time, and at least enough blocks to see both readings.
  const int32_t kBlockSizes[] = {64, 1, 256, 0, 257, 512, 3, 1024, 128};
  BlockChecker audio(instance, reference);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  bool ok = true;
  for (long n = 0; ok && (std::chrono::steady_clock::now() < deadline || n < 200) && n < 1000000;
       ++n) {
    const int32_t frames = kBlockSizes[n % std::size(kBlockSizes)];
    ok = audio.processBlock(frames, (n / std::size(kBlockSizes)) % 2 == 1);
  }
  stop = true;
  for (Worker& w : workers) w.thread.join();

  EXPECT_TRUE(ok) << audio.failure_;
  for (size_t i = 0; i < workers.size(); ++i) {
    EXPECT_EQ(workers[i].failure, "") << "worker " << i;
    EXPECT_GT(workers[i].rounds, 0) << "worker " << i;
  }
  // Both readings turned up, so the changes really did fall between blocks.
  EXPECT_GT(audio.matched_[0], 0) << audio.blocks_ << " blocks";
  EXPECT_GT(audio.matched_[1], 0) << audio.blocks_ << " blocks";
  RecordProperty("blocks", std::to_string(audio.blocks_));

  // Afterwards the instance is as the threads left it and closes normally.
  for (int i = 0; i < kParams; ++i) EXPECT_TRUE(isExpectedValue(i, instance.getParameter(i))) << i;
  EXPECT_EQ(instance.close(), 1);
}

}  // namespace
}  // namespace tarnwick::testing
