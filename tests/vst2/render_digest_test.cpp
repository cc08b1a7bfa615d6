// Fixed renders through the exported entry, on both paths, pinned by digest.

#include <gtest/gtest.h>

#include "tests/support/render_digest.h"
#include "tests/support/vst2_host.h"

namespace tarnwick::testing {
namespace {

namespace rd = render_digest;

// Runs every case in rd::kCases in single and double precision and compares a digest of the output
// with the one expected for that case and precision. render prepares the instance, then hands it
// to the test's callable, which processes the input block by block into full-length buffers and
// returns their digest. The output thus depends on the seed, the case's settings, the input and
// the block sizes, and changing one of them can change the digest.
class RenderDigestTest : public ::testing::TestWithParam<rd::Case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PluginModule::get().loaded()) << PluginModule::get().loadError();
    TestHost::reset();
  }

  // A fresh instance at the case's rate and parameters, drawn from a freshly
  // seeded generator.
  template <typename Render>
  uint64_t render(Render&& run) {
    const rd::Case& c = GetParam();
    // Seeding has to come before the instance is built, or its noise draws would depend on what
    // ran earlier.
    seedCLibraryGenerator(rd::kSeed);
    Instance instance;
    // ASSERT_TRUE returns without a value and so cannot be used in a function returning uint64_t;
    // the failure is recorded here and the next line leaves.
    EXPECT_TRUE(instance);
    if (!instance) return 0;
    instance.dispatch(vst::effSetSampleRate, 0, 0, nullptr, c.sampleRate);
    instance.dispatch(vst::effMainsChanged, 0, 1);
    for (int p = 0; p < 10; ++p) instance.setParameter(p, c.parameters[p]);
    return run(instance);
  }
};

TEST_P(RenderDigestTest, SinglePrecision) {
  const rd::Input<float> in;
  const uint64_t digest = render([&](const Instance& instance) {
    std::vector<float> left(rd::kFrames), right(rd::kFrames);
    rd::forEachBlock([&](size_t begin, int32_t frames) {
      instance.process32(in.left, in.right, left, right, begin, frames);
    });
    return rd::digestOf(left, right);
  });
  EXPECT_EQ(rd::hex(digest), rd::hex(rd::expected32(GetParam())));
}

TEST_P(RenderDigestTest, DoublePrecision) {
  const rd::Input<double> in;
  const uint64_t digest = render([&](const Instance& instance) {
    std::vector<double> left(rd::kFrames), right(rd::kFrames);
    rd::forEachBlock([&](size_t begin, int32_t frames) {
      instance.process64(in.left, in.right, left, right, begin, frames);
    });
    return rd::digestOf(left, right);
  });
  EXPECT_EQ(rd::hex(digest), rd::hex(rd::expected64(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderDigestTest, ::testing::ValuesIn(rd::kCases),
                         [](const ::testing::TestParamInfo<rd::Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tarnwick::testing
