// The host's parameter changes as a plug-in hands its own back through them:
// into the room made beforehand, a queue per parameter, and no further.

#include <gtest/gtest.h>

#include "vst3_host.h"

namespace tarnwick::testing::vst3 {
namespace {

TEST(Vst3HostObjectsTest, TakeAPluginsChangesIntoTheRoomMadeAndNoMore) {
  ParameterChanges received;
  received.makeRoom(2, 2);
  v3_param_changes** changes = received.changes();
  auto add = [&](v3_param_id id, int32_t& index) {
    index = -1;
    return v3_cpp_obj(changes)->add_param_data(changes, &id, &index);
  };
  EXPECT_EQ(v3_cpp_obj(changes)->get_param_count(changes), 0) << "room is not changes";
  int32_t index = -1;
  v3_param_value_queue** five = add(5, index);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(add(5, index), five) << "one queue per parameter";
  EXPECT_EQ(index, 0);
  ASSERT_NE(add(6, index), nullptr);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(add(7, index), nullptr) << "the room is taken";
  EXPECT_EQ(v3_cpp_obj(changes)->get_param_count(changes), 2);

  int32_t point = -1;
  EXPECT_EQ(v3_cpp_obj(five)->add_point(five, 0, 0.25, &point), V3_OK);
  EXPECT_EQ(v3_cpp_obj(five)->add_point(five, 9, 0.5, &point), V3_OK);
  EXPECT_EQ(point, 1);
  EXPECT_EQ(v3_cpp_obj(five)->add_point(five, 10, 0.75, &point), V3_FALSE)
      << "no room to grow into";
  int32_t offset = 0;
  double value = 0;
  ASSERT_EQ(v3_cpp_obj(five)->get_point(five, 1, &offset, &value), V3_OK);
  EXPECT_EQ(offset, 9);
  EXPECT_EQ(value, 0.5);
  EXPECT_EQ(v3_cpp_obj(five)->get_param_id(five), 5u);

  // Forgotten, the room serves the next call afresh.
  received.forgetReceived();
  EXPECT_EQ(v3_cpp_obj(changes)->get_param_count(changes), 0);
  v3_param_value_queue** eight = add(8, index);
  ASSERT_NE(eight, nullptr);
  EXPECT_EQ(v3_cpp_obj(eight)->get_param_id(eight), 8u);
  EXPECT_EQ(v3_cpp_obj(eight)->get_point_count(eight), 0);
}

}  // namespace
}  // namespace tarnwick::testing::vst3
