// The module as a host first meets it: its exported entry points, its
// factory's description of itself and of the two classes, and the making of
// instances with the interfaces they offer.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/identity.h"
#include "vst3/v3_additions.h"
#include "vst3_host.h"

namespace tarnwick::testing::vst3 {
namespace {

// Asks the module's factory what it offers and makes objects from it, as a host does when scanning
// and loading. SetUp takes the one factory from the loaded module, and factoryAs reaches its newer
// interfaces. Class index 0 is the component and index 1 the controller throughout, and the class
// IDs read by index are what create_instance is then given. Output arguments are often filled with
// junk first, so that a field or pointer the factory leaves unwritten shows up.
class Vst3FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Vst3Module::get().loaded()) << Vst3Module::get().loadError();
    factory = Vst3Module::get().factory();
  }
  v3_plugin_factory** factory = nullptr;

  // A successful query adds a reference that the caller has to release with v3_cpp_obj_unref. If
  // the query fails the test goes on and null is returned, so callers check the pointer before
  // using it.
  template <typename Interface>
  Interface** factoryAs(const v3_tuid iid) {
    void* result = nullptr;
    EXPECT_EQ(v3_cpp_obj_query_interface(factory, iid, reinterpret_cast<Interface***>(&result)),
              V3_OK);
    return static_cast<Interface**>(result);
  }
};

TEST_F(Vst3FactoryTest, ExportsTheEntriesHostsCallAndOneFactory) {
  // The exit entry is looked up but not called, because the loaded module is shared with the other
  // tests.
  auto exit = reinterpret_cast<v3_module_exit_proc>(Vst3Module::get().symbol(V3_MODULE_EXIT_NAME));
  ASSERT_NE(exit, nullptr);
  auto getFactory = reinterpret_cast<v3_get_plugin_factory_proc>(
      Vst3Module::get().symbol(V3_GET_PLUGIN_FACTORY_NAME));
  ASSERT_NE(getFactory, nullptr);
  // The same pointer must come back as the one the fixture holds, not a second factory.
  EXPECT_EQ(getFactory(), factory);
}

TEST_F(Vst3FactoryTest, DescribesItselfWithTheVendorAndNoAddress) {
  v3_factory_info info;
  // With every byte non-zero beforehand, the empty address fields below pass only if the factory
  // really writes their terminators.
  std::memset(&info, 0x55, sizeof info);
  ASSERT_EQ(v3_cpp_obj(factory)->get_factory_info(factory, &info), V3_OK);
  EXPECT_STREQ(info.vendor, core::kVendorName);
  EXPECT_STREQ(info.url, "");
  EXPECT_STREQ(info.email, "");
  EXPECT_EQ(info.flags, V3_FACTORY_UNICODE);
  EXPECT_EQ(v3_cpp_obj(factory)->get_factory_info(factory, nullptr), V3_INVALID_ARG);
}

// The IDs hosts store in their projects, in the byte order of this platform's
// interface (the word form is the same everywhere).
TEST_F(Vst3FactoryTest, ClassesCarryTheFixedIdsInThisPlatformsByteOrder) {
  // V3_ID takes the ID as four words and lays out the bytes in the platform's order, so this
  // compares what a host receives. The text constants checked next are the same digits in written
  // order. If these checks fail, the IDs have changed and saved projects no longer find the
  // plug-in; adjusting the expected values would only hide that.
  const v3_tuid component = V3_ID(0xA130640C, 0x1171498A, 0xBDDC4758, 0x7E48E2E7);
  const v3_tuid controller = V3_ID(0xB2BFD5A8, 0x55D84808, 0x8E6D50E9, 0x8720C0ED);
  EXPECT_STREQ(core::kVst3ComponentClassId, "A130640C1171498ABDDC47587E48E2E7");
  EXPECT_STREQ(core::kVst3ControllerClassId, "B2BFD5A855D848088E6D50E98720C0ED");
  ASSERT_EQ(v3_cpp_obj(factory)->num_classes(factory), 2);
  v3_tuid id;
  ASSERT_TRUE(classIdOf(0, id));
  EXPECT_TRUE(v3_tuid_match(id, component));
  ASSERT_TRUE(classIdOf(1, id));
  EXPECT_TRUE(v3_tuid_match(id, controller));
}

// Every version of the class description says the same of each class.
TEST_F(Vst3FactoryTest, DescribesBothClassesAlikeInEveryVersion) {
  struct Expected {
    const char* category;
    uint32_t flags;
    const char* subCategories;
  };
  // Indexed by class. The controller has no flags and no sub-categories, since hosts list only the
  // component as an effect.
  const Expected expected[] = {
      {"Audio Module Class", V3_DISTRIBUTABLE, "Fx|Dynamics|Stereo"},
      {"Component Controller Class", 0, ""},
  };
  // Each of these holds a reference of its own, given back at the end of the test.
  auto** factory2 = factoryAs<v3_plugin_factory_2>(v3_plugin_factory_2_iid);
  auto** factory3 = factoryAs<v3_plugin_factory_3>(v3_plugin_factory_3_iid);
  ASSERT_TRUE(factory2 && factory3);
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    v3_class_info info1;
    v3_class_info_2 info2;
    v3_class_info_3 info3;
    // The first version is checked against the constants, and the two newer ones are then compared
    // with it.
    ASSERT_EQ(v3_cpp_obj(factory)->get_class_info(factory, i, &info1), V3_OK);
    ASSERT_EQ(v3_cpp_obj(factory2)->get_class_info_2(factory2, i, &info2), V3_OK);
    ASSERT_EQ(v3_cpp_obj(factory3)->get_class_info_utf16(factory3, i, &info3), V3_OK);
    EXPECT_STREQ(info1.category, expected[i].category);
    EXPECT_STREQ(info1.name, core::kEffectName);
    EXPECT_EQ(info1.cardinality, V3_MANY_INSTANCES);

    // Class IDs are 16 raw bytes that may include zeros, so a string comparison could stop early.
    EXPECT_EQ(std::memcmp(info2.class_id, info1.class_id, sizeof info1.class_id), 0);
    EXPECT_EQ(std::memcmp(info3.class_id, info1.class_id, sizeof info1.class_id), 0);
    EXPECT_STREQ(info2.category, info1.category);
    EXPECT_STREQ(info3.category, info1.category);
    EXPECT_STREQ(info2.name, info1.name);
    // In the third version the name, vendor and version texts are UTF-16, while the category and
    // sub-categories stay plain char and are compared directly.
    EXPECT_EQ(fromUtf16(info3.name), info1.name);
    EXPECT_EQ(info2.cardinality, V3_MANY_INSTANCES);
    EXPECT_EQ(info3.cardinality, V3_MANY_INSTANCES);

    EXPECT_EQ(info2.class_flags, expected[i].flags);
    EXPECT_EQ(info3.class_flags, expected[i].flags);
    EXPECT_STREQ(info2.sub_categories, expected[i].subCategories);
    EXPECT_STREQ(info3.sub_categories, expected[i].subCategories);
    EXPECT_STREQ(info2.vendor, core::kVendorName);
    EXPECT_EQ(fromUtf16(info3.vendor), core::kVendorName);
    EXPECT_STREQ(info2.version, core::kVersionText);
    EXPECT_EQ(fromUtf16(info3.version), core::kVersionText);
    EXPECT_STREQ(info2.sdk_version, V3_SDK_VERSION_STRING);
    EXPECT_EQ(fromUtf16(info3.sdk_version), V3_SDK_VERSION_STRING);
  }
  v3_class_info_2 info2;
  // The index and the pointer are both bad here, and either calls for the same answer. The next
  // call has a good pointer, so only its negative index can be refused.
  EXPECT_EQ(v3_cpp_obj(factory)->get_class_info(factory, 2, nullptr), V3_INVALID_ARG);
  EXPECT_EQ(v3_cpp_obj(factory2)->get_class_info_2(factory2, -1, &info2), V3_INVALID_ARG);
  EXPECT_EQ(v3_cpp_obj(factory3)->set_host_context(factory3, nullptr), V3_OK);
  v3_cpp_obj_unref(factory2);
  v3_cpp_obj_unref(factory3);
}

TEST_F(Vst3FactoryTest, MakesEachClassWithItsInterfacesOnly) {
  struct Case {
    int32_t classIndex;
    const uint8_t* iid;
    bool offered;
  };
  // The component and the controller are separate objects: neither offers the other's main
  // interface, while both offer the connection point through which they are joined.
  const Case cases[] = {
      {0, v3_funknown_iid, true},         {0, v3_plugin_base_iid, true},
      {0, v3_component_iid, true},        {0, v3_audio_processor_iid, true},
      {0, v3_connection_point_iid, true}, {0, v3_edit_controller_iid, false},
      {1, v3_funknown_iid, true},         {1, v3_plugin_base_iid, true},
      {1, v3_edit_controller_iid, true},  {1, v3_connection_point_iid, true},
      {1, v3_component_iid, false},       {1, v3_audio_processor_iid, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "class " << c.classIndex);
    v3_tuid id;
    ASSERT_TRUE(classIdOf(c.classIndex, id));
    // Starts as a non-null junk pointer, so the null check after a refusal proves that the factory
    // cleared it.
    void* made = reinterpret_cast<void*>(1);
    const v3_result result = v3_cpp_obj(factory)->create_instance(factory, id, c.iid, &made);
    if (!c.offered) {
      EXPECT_EQ(result, V3_NO_INTERFACE);
      EXPECT_EQ(made, nullptr);
      continue;
    }
    ASSERT_EQ(result, V3_OK);
    ASSERT_NE(made, nullptr);
    // Every interface table begins with the three v3_funknown entries, so whichever interface was
    // asked for can be counted through this type.
    auto** unknown = static_cast<v3_funknown**>(made);
    // A second reference and its release, then the first one's.
    EXPECT_EQ((*unknown)->ref(unknown), 2u);
    EXPECT_EQ((*unknown)->unref(unknown), 1u);
    void* again = nullptr;
    // A stream is something the host provides, so neither class offers it. The refused queries
    // must not add a reference either, or the last release would return 1 instead of 0.
    EXPECT_EQ((*unknown)->query_interface(unknown, v3_bstream_iid, &again), V3_NO_INTERFACE);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ((*unknown)->query_interface(unknown, nullptr, &again), V3_NO_INTERFACE);
    // The count goes 1, 2, 1, 0 over these calls. At zero the object is finished, so nothing may
    // touch it after this line.
    EXPECT_EQ((*unknown)->unref(unknown), 0u);
  }
}

TEST_F(Vst3FactoryTest, RefusesUnknownClassesAndMissingArguments) {
  const v3_tuid unknownClass = V3_ID(0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF);
  v3_tuid component;
  ASSERT_TRUE(classIdOf(0, component));
  void* made = reinterpret_cast<void*>(1);
  // The interface asked for is one both classes offer, so only the unknown class ID can cause the
  // refusal. The two calls after it use V3_INVALID_ARG to tell a missing argument from a class
  // that does not exist.
  EXPECT_EQ(v3_cpp_obj(factory)->create_instance(factory, unknownClass, v3_funknown_iid, &made),
            V3_NO_INTERFACE);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(v3_cpp_obj(factory)->create_instance(factory, component, v3_funknown_iid, nullptr),
            V3_INVALID_ARG);
  EXPECT_EQ(v3_cpp_obj(factory)->create_instance(factory, nullptr, v3_funknown_iid, &made),
            V3_INVALID_ARG);
}

}  // namespace
}  // namespace tarnwick::testing::vst3
