// The same fixed renders as the VST 2.4 plug-in's, through the LV2
// descriptor (single precision only, as LV2 audio ports are), pinned by the
// same digests: both formats put out the same bytes.

#include <gtest/gtest.h>

#include <cstdlib>

#include "lv2_test_support.h"
#include "tests/support/render_digest.h"

namespace tarnwick::testing {
namespace {

namespace rd = render_digest;

// The bundle's port layout, which hosts store in their sessions: four audio
// ports, then the ten controls in parameter order.
constexpr uint32_t kFirstControlPort = 4;

class Lv2RenderDigestTest : public ::testing::TestWithParam<rd::Case> {};

TEST_P(Lv2RenderDigestTest, SinglePrecision) {
  const rd::Case& c = GetParam();
  const LV2_Descriptor* descriptor = loadDescriptor(0);
  ASSERT_NE(descriptor, nullptr);
  std::srand(rd::kSeed);
  LV2_Handle handle = descriptor->instantiate(descriptor, c.sampleRate, "", nullptr);
  ASSERT_NE(handle, nullptr);

  rd::Input<float> in;
  std::vector<float> left(rd::kFrames), right(rd::kFrames);
  std::array<float, 10> controls = c.parameters;
  for (uint32_t p = 0; p < controls.size(); ++p) {
    descriptor->connect_port(handle, kFirstControlPort + p, &controls[p]);
  }
  descriptor->activate(handle);
  rd::forEachBlock([&](size_t begin, int32_t frames) {
    descriptor->connect_port(handle, 0, in.left.data() + begin);
    descriptor->connect_port(handle, 1, in.right.data() + begin);
    descriptor->connect_port(handle, 2, left.data() + begin);
    descriptor->connect_port(handle, 3, right.data() + begin);
    descriptor->run(handle, static_cast<uint32_t>(frames));
  });
  descriptor->deactivate(handle);
  descriptor->cleanup(handle);
  EXPECT_EQ(rd::hex(rd::digestOf(left, right)), rd::hex(rd::expected32(c)));
}

INSTANTIATE_TEST_SUITE_P(Cases, Lv2RenderDigestTest, ::testing::ValuesIn(rd::kCases),
                         [](const ::testing::TestParamInfo<rd::Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tarnwick::testing
