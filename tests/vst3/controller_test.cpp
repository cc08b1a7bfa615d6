// The controller: the ten parameters as a host's generic editor shows them,
// the texts of their values both ways, and how it follows the component.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "core/parameter_table.h"
#include "tests/support/vst2_host.h"
#include "vst3_host.h"

namespace tarnwick::testing::vst3 {
namespace {

// Queries and sets the edit controller as a host would, and checks which changes reach it from the
// component. Values cross the interface as doubles but are kept as floats, so the tests pick
// numbers where narrowing, cutting off digits or clamping would show. The text tests use the
// fixture's two helpers, one for each direction. The state tests change single bytes of a saved
// block, then feed it either to the controller directly or to the component, whose message has to
// carry it across.
class Vst3ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Vst3Module::get().loaded()) << Vst3Module::get().loadError();
    ASSERT_TRUE(plugin);
    controller = plugin.controller;
  }

  // The check is non-fatal because GoogleTest's fatal asserts need a function returning void.
  // After a failure the zeroed buffer yields an empty text rather than stray characters.
  std::string textOf(v3_param_id id, double value) {
    v3_str_128 text{};
    EXPECT_EQ(v3_cpp_obj(controller)->get_parameter_string_for_value(controller, id, value, text),
              V3_OK);
    return fromUtf16(text);
  }
  // Hands the result code back unchecked, since several tests expect a refusal.
  v3_result valueOf(v3_param_id id, const std::string& text, double* value) {
    std::vector<int16_t> units = toUtf16(text);
    return v3_cpp_obj(controller)
        ->get_parameter_value_for_string(controller, id, units.data(), value);
  }

  Plugin plugin;
  // Borrowed from the plugin member in SetUp, with no reference added or released here, so it must
  // not be used once that member is gone.
  v3_edit_controller** controller = nullptr;
};

TEST_F(Vst3ControllerTest, ListsTheTenParametersAutomatableFromZeroToOne) {
  // Fatal, because the loop uses the same index for the parameter table and the controller.
  ASSERT_EQ(v3_cpp_obj(controller)->get_parameter_count(controller), core::kParameterCount);
  for (int32_t i = 0; i < core::kParameterCount; ++i) {
    SCOPED_TRACE(i);
    v3_param_info info{};
    ASSERT_EQ(v3_cpp_obj(controller)->get_parameter_info(controller, i, &info), V3_OK);
    EXPECT_EQ(info.param_id, static_cast<v3_param_id>(i));
    EXPECT_EQ(fromUtf16(info.title), core::kParameterTable[i].name);
    EXPECT_EQ(fromUtf16(info.short_title), core::kParameterTable[i].name);
    EXPECT_EQ(fromUtf16(info.units), "");
    EXPECT_EQ(info.step_count, 0);
    EXPECT_EQ(info.default_normalised_value, 0.5);
    EXPECT_EQ(info.unit_id, 0);
    EXPECT_EQ(info.flags, V3_PARAM_CAN_AUTOMATE);
    EXPECT_EQ(plugin.controllerValue(static_cast<v3_param_id>(i)), 0.5);
    // Plain and normalised values are the same numbers.
    EXPECT_EQ(v3_cpp_obj(controller)->normalised_parameter_to_plain(controller, i, 0.3), 0.3);
    // 0.3 has no exact float: narrowed and widened again it is about 0.300000012. Equality
    // therefore shows that the conversions pass the double through untouched.
    EXPECT_EQ(v3_cpp_obj(controller)->plain_parameter_to_normalised(controller, i, 0.3), 0.3);
  }
  // 10 is the first index past the end, and -1 is possible because the index is signed.
  v3_param_info info;
  EXPECT_EQ(v3_cpp_obj(controller)->get_parameter_info(controller, 10, &info), V3_INVALID_ARG);
  EXPECT_EQ(v3_cpp_obj(controller)->get_parameter_info(controller, -1, &info), V3_INVALID_ARG);
  EXPECT_EQ(v3_cpp_obj(controller)->create_view(controller, "editor"), nullptr);
}

// The same texts as the VST 2.4 plug-in shows for the same stored values.
TEST_F(Vst3ControllerTest, ShowsValuesAsTheVst2PluginDoes) {
  ASSERT_TRUE(testing::PluginModule::get().loaded()) << testing::PluginModule::get().loadError();
  testing::TestHost::reset();
  testing::Instance vst2;
  ASSERT_TRUE(vst2);
  // Includes values where rounding and cutting off differ. The float just below one is about
  // 0.99999994, which rounds to 1.000000 but cut after six decimals is 0.999999; 0.7f is about
  // 0.69999999 and behaves alike.
  const float kValues[] = {0.0f,  0.5f, 1.0f,  0.25f,     0.1f,
                           0.7f,  0.9f, 0.01f, 0.000001f, std::nextafter(1.0f, 0.0f),
                           1e-30f};
  for (float value : kValues) {
    // The float set here is the same number that textOf receives widened to double, so both
    // plug-ins format one value.
    vst2.setParameter(4, value);
    EXPECT_EQ(textOf(4, value), vst2.text(vst::effGetParamDisplay, 4)) << value;
  }
  EXPECT_EQ(textOf(4, 0.7), "0.699999") << "the nearest float to 0.7, truncated";
  EXPECT_EQ(textOf(4, 1.5), "1.000000") << "held to the range";
  EXPECT_EQ(textOf(4, -2.0), "0.000000");
  v3_str_128 text;
  EXPECT_EQ(v3_cpp_obj(controller)->get_parameter_string_for_value(controller, 10, 0.5, text),
            V3_INVALID_ARG);
  // NaN has no place in the range, so it is refused rather than held to an end as 1.5 and -2.0
  // are.
  EXPECT_EQ(v3_cpp_obj(controller)
                ->get_parameter_string_for_value(controller, 0,
                                                 std::numeric_limits<double>::quiet_NaN(), text),
            V3_INVALID_ARG);
}

// What the display shows, typed back, gives a value that shows the same text.
TEST_F(Vst3ControllerTest, ReadsBackEveryTextItShows) {
  char text[16];
  for (int micro = 0; micro <= 1000000; micro += 4999) {
    // Built from integers so that no rounding enters the expected text: 4999 gives 0 and 004999,
    // thus "0.004999". A step of 4999 makes the last digits vary over the 201 texts.
    std::snprintf(text, sizeof text, "%d.%06d", micro / 1000000, micro % 1000000);
    double value = -1.0;
    ASSERT_EQ(valueOf(2, text, &value), V3_OK) << text;
    EXPECT_EQ(textOf(2, value), text);
    EXPECT_EQ(value, static_cast<float>(value)) << "a value the effect stores as it is";
  }
  double value = 0.0;
  // Floats just below 0.7 are about 0.00000006 apart, so the next one above 0.699999 still shows
  // the same six decimals. Taking the nearest float would lose a step each time a text is shown
  // and typed back.
  ASSERT_EQ(valueOf(2, "0.699999", &value), V3_OK);
  EXPECT_EQ(textOf(2, value), "0.699999");
  EXPECT_GT(value, 0.699999) << "not the nearest float, which lies below and shows 0.699998";

  // Text outside the range is refused, unlike a number outside it, which set_parameter_normalised
  // clamps. A decimal comma is refused too, not read as 0.
  for (const char* bad : {"", "abc", "1.5", "-0.1", "0,5"}) {
    EXPECT_EQ(valueOf(2, bad, &value), V3_FALSE) << bad;
  }
  EXPECT_EQ(valueOf(10, "0.5", &value), V3_INVALID_ARG);
  // The text starts like a number, so the unit beyond ASCII must spoil all of it instead of ending
  // the parse at "0.".
  std::vector<int16_t> nonAscii = {'0', '.', static_cast<int16_t>(0x00BD), 0};
  EXPECT_EQ(v3_cpp_obj(controller)
                ->get_parameter_value_for_string(controller, 2, nonAscii.data(), &value),
            V3_FALSE);
  // Fills all 128 units of the interface's string type with no terminator, so the reader has to
  // stop by count.
  std::vector<int16_t> unterminated(128, '5');
  EXPECT_EQ(v3_cpp_obj(controller)
                ->get_parameter_value_for_string(controller, 2, unterminated.data(), &value),
            V3_FALSE)
      << "nothing is read past the interface's text size";
}

TEST_F(Vst3ControllerTest, TakesTheHostsValuesHeldToTheRange) {
  struct Case {
    double given;
    double stored;
    v3_result answer;
  };
  // Infinity is refused like NaN, not clamped to 1. The stored value in those two rows is never
  // compared. 0.1 is expected as the float nearest to it, about 0.1000000015, because that is what
  // is kept.
  const Case cases[] = {
      {0.25, 0.25, V3_OK},
      {0.1, static_cast<float>(0.1), V3_OK},
      {1.7, 1.0, V3_OK},
      {-3.0, 0.0, V3_OK},
      {std::numeric_limits<double>::quiet_NaN(), 0.0, kInvalidArgument},
      {std::numeric_limits<double>::infinity(), 0.0, kInvalidArgument},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(v3_cpp_obj(controller)->set_parameter_normalised(controller, 6, c.given), c.answer);
    if (c.answer == V3_OK) {
      EXPECT_EQ(plugin.controllerValue(6), c.stored) << c.given;
    }
  }
  EXPECT_EQ(v3_cpp_obj(controller)->set_parameter_normalised(controller, 10, 0.5), V3_INVALID_ARG);
  // An unknown ID reads as 0.0, which differs from the 0.5 of an untouched parameter.
  EXPECT_EQ(plugin.controllerValue(10), 0.0);
}

// The host hands the component's state to the controller as well; when the
// component's state changes without that, the component's message brings it
// and the host is asked to read the values again.
TEST_F(Vst3ControllerTest, FollowsTheComponentsState) {
  std::vector<unsigned char> block = plugin.state();
  // Byte 3 is the top byte of the first little-endian float: 0x3F000000 becomes 0x3E000000.
  block[3] = 0x3E;  // parameter 0 becomes 0.125
  MemoryStream forController(block);
  ASSERT_EQ(v3_cpp_obj(controller)->set_component_state(controller, forController.stream()), V3_OK);
  EXPECT_EQ(plugin.controllerValue(0), 0.125);
  // The host supplied this state itself, so it is not asked to read the values again.
  EXPECT_TRUE(plugin.handler.restarts.empty());

  MemoryStream shortStream(std::vector<unsigned char>(block.begin(), block.begin() + 20));
  EXPECT_EQ(v3_cpp_obj(controller)->set_component_state(controller, shortStream.stream()),
            V3_FALSE);
  EXPECT_EQ(plugin.controllerValue(0), 0.125);

  // Bytes 4 to 7 hold parameter 1; with these two set it reads 0x3F400000.
  block[7] = 0x3F;
  block[6] = 0x40;  // parameter 1 becomes 0.75
  MemoryStream forComponent(block);
  ASSERT_EQ(plugin.setState(forComponent), V3_OK);
  EXPECT_EQ(plugin.controllerValue(1), 0.75);
  // Equality with a one-element list also means a single load asks the host only once.
  EXPECT_EQ(plugin.handler.restarts, std::vector<int32_t>{V3_RESTART_PARAM_VALUES_CHANGED});

  // The controller keeps no state of its own.
  MemoryStream own;
  EXPECT_EQ(v3_cpp_obj(controller)->get_state(controller, own.stream()), V3_OK);
  EXPECT_TRUE(own.bytes.empty());
  // The stream is still empty, and here that is accepted, whereas a component state that is too
  // short is refused.
  EXPECT_EQ(v3_cpp_obj(controller)->set_state(controller, own.stream()), V3_OK);
}

TEST(Vst3ControllerConnectionTest, WithoutMessagesFromTheHostOnlyTheHostsCallsCarryTheState) {
  ASSERT_TRUE(Vst3Module::get().loaded()) << Vst3Module::get().loadError();
  Plugin plugin;
  ASSERT_TRUE(plugin);
  // Switched off only after the plug-in is made, so it affects the load below and not the making.
  // The controller then keeps 0.5 although the component has taken 0.125.
  plugin.host.makesMessages = false;
  std::vector<unsigned char> block = plugin.state();
  block[3] = 0x3E;
  MemoryStream stream(block);
  ASSERT_EQ(plugin.setState(stream), V3_OK);
  EXPECT_EQ(plugin.controllerValue(0), 0.5);
  EXPECT_TRUE(plugin.handler.restarts.empty());
}

TEST(Vst3ControllerConnectionTest, ConnectsOnceAndDisconnectsOnlyItsPeer) {
  ASSERT_TRUE(Vst3Module::get().loaded()) << Vst3Module::get().loadError();
  Plugin plugin(false);
  ASSERT_TRUE(plugin && plugin.componentPoint && plugin.controllerPoint);
  // Each point is tried on its own and left disconnected. The first disconnect comes before any
  // connect and so has no peer to match. The refused disconnect from itself must leave the real
  // peer in place, which the last call shows by succeeding.
  for (v3_connection_point** point : {plugin.componentPoint, plugin.controllerPoint}) {
    v3_connection_point** other =
        point == plugin.componentPoint ? plugin.controllerPoint : plugin.componentPoint;
    EXPECT_EQ(v3_cpp_obj(point)->connect(point, nullptr), V3_INVALID_ARG);
    EXPECT_EQ(v3_cpp_obj(point)->disconnect(point, other), V3_INVALID_ARG);
    EXPECT_EQ(v3_cpp_obj(point)->connect(point, other), V3_OK);
    EXPECT_EQ(v3_cpp_obj(point)->connect(point, other), V3_FALSE);
    EXPECT_EQ(v3_cpp_obj(point)->disconnect(point, point), V3_INVALID_ARG);
    EXPECT_EQ(v3_cpp_obj(point)->disconnect(point, other), V3_OK);
  }
  // Counts over both rounds: the controller's connect and the refused calls made no message.
  EXPECT_EQ(plugin.host.messagesMade, 1) << "the component sends its state on connecting";
}

}  // namespace
}  // namespace tarnwick::testing::vst3
