// The benchmark's floors: the operation counts it takes from the reference chain,
// the peaks it knows per core, and the calibration loops.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bench/core_calibration.h"
#include "bench/op_count.h"
#include "dsp/processor.h"

namespace tarnwick::bench {
namespace {

int fixedRandom() { return 12345; }

struct Chain {
  dsp::ProcessorState state;
  dsp::BlockValues block;
};

// A chain from cleared state with every parameter at `param`; the levels of the
// stages from `loudStage` on are raised so that their stage gains take the
// sine's large branch.
Chain makeChain(float param, int loudStage) {
  Chain c{dsp::Processor(&fixedRandom, dsp::KernelChoice::Reference).state(), {}};
  dsp::ParameterValues params;
  params.fill(param);
  c.block = dsp::Processor::computeBlockValues(44100.0f, params, c.state);
  for (int s = loudStage; s < dsp::kStageCount; ++s) {
    c.state.levelNewL[s] = c.state.levelPrevL[s] = c.state.levelOldL[s] = 4.0;
    c.state.levelNewR[s] = c.state.levelPrevR[s] = c.state.levelOldR[s] = 4.0;
  }
  return c;
}

std::vector<double> input(int frames, double scale) {
  std::vector<double> v(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) v[static_cast<size_t>(i)] = scale * std::sin(0.37 * i + scale);
  return v;
}

// The counting type must not change a bit: same results and state as the
// chain on double, over both sine branches and past a window's close.
TEST(OpCount, CountedChainGivesTheReferenceBits) {
  constexpr int kFrames = 1600;  // a window closes within this at these settings
  Chain reference = makeChain(0.7f, 8);
  Chain counted = reference;
  std::vector<double> left = input(kFrames, 0.8), right = input(kFrames, 0.3);
  std::vector<double> countedLeft = left, countedRight = right;
  const ChainOpCounts counts = countChain(counted.state, counted.block, countedLeft, countedRight);
  ASSERT_GT(counts.closingFrames, 0);
  for (int i = 0; i < kFrames; ++i) {
    dsp::runChain(reference.state, reference.block, left[static_cast<size_t>(i)],
                  right[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(0, std::memcmp(left.data(), countedLeft.data(), sizeof(double) * kFrames));
  EXPECT_EQ(0, std::memcmp(right.data(), countedRight.data(), sizeof(double) * kFrames));
}

// The counts of a frame follow from the chain's structure: 16 stages of 12
// sections on 2 channels (the cascade's 2688 multiplies, 672 four-wide), an
// envelope and a stage gain per stage and channel.
TEST(OpCount, FrameCountsFollowTheStructure) {
  const PartOpCounts parts = countParts();
  EXPECT_EQ(parts.section.multiplies, 7);
  EXPECT_EQ(parts.section.adds, 7);
  EXPECT_EQ(parts.section.sectionStores, 2);
  EXPECT_EQ(parts.envelope.multiplies, 6);
  EXPECT_EQ(parts.envelope.adds, 4);
  EXPECT_EQ(parts.gainSmallBranch.multiplies, 12);
  EXPECT_EQ(parts.gainLargeBranch.multiplies, 13);
  EXPECT_EQ(parts.gainLargeBranch.adds, 14);

  struct Case {
    int loudStage;  // stages from here on take the large branch
    double multiplies, adds;
  };
  constexpr int kSections = dsp::kStageCount * dsp::kBandCount * dsp::kChannelCount;
  const Case cases[] = {
      {16, 3344, 3200}, {8, 3344 + 16, 3200 + 16 * 5}, {0, 3344 + 32, 3200 + 32 * 5}};
  for (const Case& c : cases) {
    Chain chain = makeChain(0.7f, c.loudStage);
    std::vector<double> left = input(8, 0.5), right = input(8, 0.25);
    const ChainOpCounts counts = countChain(chain.state, chain.block, left, right);
    SCOPED_TRACE(c.loudStage);
    // Cleared state closes its windows on the first frame.
    EXPECT_EQ(counts.closingFrames, 1);
    EXPECT_EQ(counts.steadyFrames, 7);
    EXPECT_EQ(counts.closing.levelStores, 12 * dsp::kStageCount);
    EXPECT_EQ(counts.steady.multiplies, c.multiplies);
    EXPECT_EQ(counts.steady.adds, c.adds);
    EXPECT_EQ(counts.steady.sectionStores, 2 * kSections);
    EXPECT_EQ(counts.steady.levelStores, 3 * dsp::kStageCount);  // two level sums, the phase
    // The coefficients and their complements, per band and stage, are block values.
    EXPECT_EQ(counts.steady.blockMultiplies, dsp::kStageCount * dsp::kBandCount);
    EXPECT_EQ(counts.steady.blockAdds, dsp::kStageCount * dsp::kBandCount);
    EXPECT_EQ(counts.steady.divisions, 0);
  }
}

TEST(CorePeaks, KnownCores) {
  struct Case {
    const char* vendor;
    unsigned family, model;
    bool known;
    double ymmAdds, ymmMixed;
    bool storeTakesAddSlot;
  };
  const Case cases[] = {
      {"AuthenticAMD", 23, 0x01, true, 1, 2, true},   // Zen 1
      {"AuthenticAMD", 23, 0x08, true, 1, 2, true},   // Zen+
      {"AuthenticAMD", 23, 0x31, true, 2, 4, false},  // Zen 2
      {"AuthenticAMD", 25, 0x01, true, 2, 4, false},  // Zen 3
      {"AuthenticAMD", 26, 0x02, true, 2, 4, false},  // Zen 5
      {"GenuineIntel", 6, 0x55, true, 2, 2, false},   // Skylake server
      {"GenuineIntel", 6, 0x97, false, 0, 0, false},  // Alder Lake: not listed
      {"AuthenticAMD", 21, 0x02, false, 0, 0, false},
      {"HygonGenuine", 24, 0x00, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vendor << " " << c.family << " " << c.model);
    const CorePeak p = corePeak(c.vendor, c.family, c.model);
    EXPECT_EQ(p.known, c.known);
    EXPECT_EQ(p.adds[2], c.ymmAdds);
    EXPECT_EQ(p.mixed[2], c.ymmMixed);
    EXPECT_EQ(p.storeTakesAddSlot, c.storeTakesAddSlot);
  }
}

// On Zen 1 the stores of the section state push the four-wide floor from the
// multiplies' 836 cycles to 1004.
TEST(CorePeaks, FloorsCountTheStoresWhereTheyTakeAnAddSlot) {
  OpCounts ops;
  ops.multiplies = 3344;
  ops.adds = 3200;
  ops.sectionStores = 768;
  ops.levelStores = 48;
  const Floor zen1 = floorAt(corePeak("AuthenticAMD", 23, 1), ops, 4);
  EXPECT_DOUBLE_EQ(zen1.arithmetic, 836);
  EXPECT_DOUBLE_EQ(zen1.withStores, 800 + 408.0 / 2);
  const Floor zen3 = floorAt(corePeak("AuthenticAMD", 25, 1), ops, 4);
  EXPECT_DOUBLE_EQ(zen3.arithmetic, 418);
  EXPECT_EQ(zen3.withStores, 0);
  EXPECT_DOUBLE_EQ(floorAt(corePeak("AuthenticAMD", 25, 1), ops, 2).arithmetic, 836);
  EXPECT_DOUBLE_EQ(floorAt(corePeak("GenuineIntel", 6, 0x55), ops, 4).arithmetic,
                   (3344.0 + 3200) / 8);
  EXPECT_EQ(floorAt(corePeak("GenuineIntel", 6, 0x97), ops, 4).arithmetic, 0);
}

// The loops run and give rates; how fast is the benchmark's business.
TEST(Calibration, LoopsRun) {
  const Calibration c = calibrate(1, 0.0005);
#if defined(__x86_64__)
  ASSERT_TRUE(c.available);
  EXPECT_GT(c.coreHz, 0);
  EXPECT_GT(measureCoreHz(), 0);
  EXPECT_GT(c.xmm.adds, 0);
  EXPECT_GT(c.xmm.multiplies, 0);
  EXPECT_GT(c.xmm.mixed, 0);
  if (__builtin_cpu_supports("avx")) {
    EXPECT_GT(c.ymm.mixed, 0);
  }
  if (__builtin_cpu_supports("avx512f")) {
    EXPECT_GT(c.zmm.mixed, 0);
  }
#else
  EXPECT_FALSE(c.available);
#endif
  EXPECT_FALSE(identifyCpu().vendor.empty());
}

}  // namespace
}  // namespace tarnwick::bench
