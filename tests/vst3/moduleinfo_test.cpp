// The bundle's moduleinfo.json, which hosts may read instead of loading the
// module: it must say what the loaded module's factory says.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "vst3_host.h"

namespace tarnwick::testing::vst3 {
namespace {

using Json = nlohmann::json;

// The ID as hosts write it, the four words in hex: on Linux the interface
// keeps the words most significant byte first, so it is the bytes in hex.
static_assert(!V3_COM_COMPAT, "this test is for the Linux bundle");
// Parses the bundle's moduleinfo.json and compares it field by field with what the loaded module's
// factory answers. idText writes a class ID's sixteen bytes as 32 hex digits, high half of each
// byte first, and joined turns a JSON list into the factory's single string, so both sides can be
// compared as text. Fields are read with at(), which throws when a key is missing, so an absent
// field fails the test instead of passing unnoticed.
std::string idText(const uint8_t* id) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    text += kDigits[id[i] >> 4];
    text += kDigits[id[i] & 15];
  }
  return text;
}

// Puts a bar before each item once there is text: "Fx", "Dynamics" and "Stereo" become
// "Fx|Dynamics|Stereo". An empty list gives an empty string, which matches a class without
// sub-categories.
std::string joined(const Json& list) {
  std::string text;
  for (const Json& item : list) text += (text.empty() ? "" : "|") + item.get<std::string>();
  return text;
}

TEST(Vst3ModuleInfoTest, SaysWhatTheFactorySays) {
  ASSERT_TRUE(Vst3Module::get().loaded()) << Vst3Module::get().loadError();
  std::ifstream file(std::string(TARNWICK_VST3_BUNDLE) + "/Contents/Resources/moduleinfo.json");
  ASSERT_TRUE(file) << "no moduleinfo.json in the bundle";
  const Json info = Json::parse(file);

  v3_plugin_factory** factory = Vst3Module::get().factory();
  v3_factory_info factoryInfo;
  ASSERT_EQ(v3_cpp_obj(factory)->get_factory_info(factory, &factoryInfo), V3_OK);
  const Json& factoryJson = info.at("Factory Info");
  EXPECT_EQ(factoryJson.at("Vendor"), factoryInfo.vendor);
  EXPECT_EQ(factoryJson.at("URL"), factoryInfo.url);
  EXPECT_EQ(factoryJson.at("E-Mail"), factoryInfo.email);
  // The file holds true or false where the factory has bits in one word, so each bit is reduced to
  // a bool first.
  EXPECT_EQ(factoryJson.at("Flags").at("Unicode"), (factoryInfo.flags & V3_FACTORY_UNICODE) != 0);
  EXPECT_EQ(factoryJson.at("Flags").at("Classes Discardable"),
            (factoryInfo.flags & V3_FACTORY_CLASSES_DISCARDABLE) != 0);
  EXPECT_EQ(factoryJson.at("Flags").at("Component Non Discardable"),
            (factoryInfo.flags & V3_FACTORY_COMPONENT_NON_DISCARDABLE) != 0);

  // The second interface is needed for vendor, version, SDK version, flags and sub-categories. The
  // query adds a reference, given back at the end of the test.
  void* found = nullptr;
  ASSERT_EQ((*reinterpret_cast<v3_funknown**>(factory))
                ->query_interface(factory, v3_plugin_factory_2_iid, &found),
            V3_OK);
  auto** factory2 = static_cast<v3_plugin_factory_2**>(found);
  const Json& classes = info.at("Classes");
  // Must hold before the loop, which uses one index for both the file's list and the factory's
  // classes.
  ASSERT_EQ(classes.size(), static_cast<size_t>(v3_cpp_obj(factory)->num_classes(factory)));
  for (int32_t i = 0; i < static_cast<int32_t>(classes.size()); ++i) {
    SCOPED_TRACE(i);
    v3_class_info_2 expected;
    ASSERT_EQ(v3_cpp_obj(factory2)->get_class_info_2(factory2, i, &expected), V3_OK);
    const Json& entry = classes[static_cast<size_t>(i)];
    EXPECT_EQ(entry.at("CID"), idText(expected.class_id));
    EXPECT_EQ(entry.at("Category"), expected.category);
    EXPECT_EQ(entry.at("Name"), expected.name);
    EXPECT_EQ(entry.at("Vendor"), expected.vendor);
    EXPECT_EQ(entry.at("Version"), expected.version);
    EXPECT_EQ(entry.at("SDKVersion"), expected.sdk_version);
    EXPECT_EQ(joined(entry.at("Sub Categories")), expected.sub_categories);
    EXPECT_EQ(entry.at("Class Flags"), expected.class_flags);
    EXPECT_EQ(entry.at("Cardinality"), expected.cardinality);
  }
  // The file's top-level name and version must repeat those of its first class.
  EXPECT_EQ(info.at("Name"), classes[0].at("Name"));
  EXPECT_EQ(info.at("Version"), classes[0].at("Version"));
  v3_cpp_obj_unref(factory2);
}

}  // namespace
}  // namespace tarnwick::testing::vst3
