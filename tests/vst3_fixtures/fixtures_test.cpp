// The VST3 test plug-ins as a host first meets them: every bundle's module
// loads, its factory describes its class and makes an instance, and that
// instance does what its variant says (the sound one's changes land at their
// frames, the DPF peer's after the block, as that framework does it); the
// sound one's state and texts keep to the interface; the two broken bundles
// are broken in the way they are meant to be.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "host/module.h"
#include "tests/vst3/vst3_host.h"

namespace tarnwick::testing::vst3 {
namespace {

// Where the bundles lie; under wine found from the test program's folder.
std::string testPlugins() {
#if defined(_WIN32)
  char path[MAX_PATH * 2];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string file(path, length);
  return file.substr(0, file.find_last_of("\\/") + 1) + TEST_PLUGINS_FROM_BIN;
#else
  return TEST_PLUGINS;
#endif
}

std::string bundleFolder(const std::string& name) { return testPlugins() + "/" + name + ".vst3"; }

std::string modulePath(const std::string& name) {
  return bundleFolder(name) + "/Contents/" VST3_ARCHITECTURE "/" + name + VST3_SUFFIX;
}

template <typename Function>
Function symbolAs(void* module, const char* name) {
  void* symbol = host::moduleSymbol(module, name);
  Function function = nullptr;
  if (symbol) std::memcpy(&function, &symbol, sizeof function);
  return function;
}

// A bundle's module, loaded with its entry called and its factory taken, as
// hosts do; the factory's reference given back before the exit is called
// (ours count none, the framework's peer deletes its factory then).
class LoadedModule {
 public:
  explicit LoadedModule(const std::string& name) {
    std::string error;
    handle_ = host::openModule(modulePath(name), error);
    EXPECT_NE(handle_, nullptr) << error;
    if (!handle_) return;
    auto entry = symbolAs<v3_module_entry_proc>(handle_, V3_MODULE_ENTRY_NAME);
    EXPECT_NE(entry, nullptr);
#if defined(_WIN32)
    entered_ = entry && entry();
#else
    entered_ = entry && entry(handle_);
#endif
    EXPECT_TRUE(entered_);
    auto get = symbolAs<v3_get_plugin_factory_proc>(handle_, V3_GET_PLUGIN_FACTORY_NAME);
    if (entered_ && get) factory_ = get();
  }
  ~LoadedModule() {
    if (factory_) v3_cpp_obj_unref(factory_);
    auto exit = symbolAs<v3_module_exit_proc>(handle_, V3_MODULE_EXIT_NAME);
    if (entered_ && exit) {
      EXPECT_TRUE(exit());
    }
    if (handle_) host::closeModule(handle_);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  v3_plugin_factory** factory() const { return factory_; }

 private:
  void* handle_ = nullptr;
  bool entered_ = false;
  v3_plugin_factory** factory_ = nullptr;
};

// An instance of the factory's first class, as its component, initialised,
// with its processor and controller; released in the reverse order.
struct Instance {
  explicit Instance(v3_plugin_factory** factory) {
    v3_class_info info;
    if (v3_cpp_obj(factory)->get_class_info(factory, 0, &info) != V3_OK) return;
    void* object = nullptr;
    if (v3_cpp_obj(factory)->create_instance(factory, info.class_id, v3_component_iid, &object) !=
        V3_OK) {
      return;
    }
    component = static_cast<v3_component**>(object);
    initialised = v3_cpp_obj_initialize(component, host.context());
    v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor);
    v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller);
  }
  ~Instance() {
    if (controller) v3_cpp_obj_unref(controller);
    if (processor) v3_cpp_obj_unref(processor);
    if (!component) return;
    if (initialised == V3_OK) v3_cpp_obj_terminate(component);
    v3_cpp_obj_unref(component);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // 64 frames of a constant 0.5 on both channels, the gain's normalised
  // value set to `normalised` at `offset`; the left output.
  template <typename Sample>
  std::vector<Sample> render(int32_t offset, double normalised) {
    const int32_t size = sizeof(Sample) == sizeof(float) ? V3_SAMPLE_32 : V3_SAMPLE_64;
    v3_process_setup setup{V3_REALTIME, size, 64, 48000.0};
    EXPECT_EQ(v3_cpp_obj(processor)->setup_processing(processor, &setup), V3_OK);
    EXPECT_EQ(v3_cpp_obj(component)->set_active(component, true), V3_OK);
    EXPECT_EQ(v3_cpp_obj(processor)->set_processing(processor, true), V3_OK);
    std::vector<Sample> left(64, Sample(0.5)), right(64, Sample(0.5)), outLeft(64), outRight(64);
    ParameterChanges changes;
    changes.add(0, {{offset, normalised}});
    ProcessCall<Sample> call(left.data(), right.data(), outLeft.data(), outRight.data(), 64,
                             &changes);
    EXPECT_EQ(v3_cpp_obj(processor)->process(processor, &call.data), V3_OK);
    v3_cpp_obj(processor)->set_processing(processor, false);
    v3_cpp_obj(component)->set_active(component, false);
    return outLeft;
  }

  HostApplication host;
  v3_component** component = nullptr;
  v3_audio_processor** processor = nullptr;
  v3_edit_controller** controller = nullptr;
  v3_result initialised = V3_NOT_INITIALIZED;
};

struct Case {
  const char* name;
  const char* category;
  v3_result initialised;
  double normalisedHalf;  // the normalised value of a gain of 0.5
  int32_t halvedFrom;     // the first frame of the render that is halved (64: none)
  bool doubles;           // whether it processes 64-bit samples too
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Vst3FixtureTest : public ::testing::TestWithParam<Case> {};

// A change at frame 32: the sound fixture splits the block there, the one that
// ignores offsets applies it from frame 0, and DPF applies a point not at
// frame 0 after the block.
TEST_P(Vst3FixtureTest, LoadsDescribesItselfAndProcesses) {
  const Case& c = GetParam();
  LoadedModule module(c.name);
  v3_plugin_factory** factory = module.factory();
  ASSERT_NE(factory, nullptr);
  ASSERT_EQ(v3_cpp_obj(factory)->num_classes(factory), 1);
  v3_class_info info;
  ASSERT_EQ(v3_cpp_obj(factory)->get_class_info(factory, 0, &info), V3_OK);
  EXPECT_STREQ(info.category, c.category);

  Instance instance(factory);
  ASSERT_NE(instance.component, nullptr);
  EXPECT_EQ(instance.initialised, c.initialised);
  ASSERT_NE(instance.processor, nullptr);
  ASSERT_NE(instance.controller, nullptr) << "the component is its own controller";
  const std::vector<float> out = instance.render<float>(32, c.normalisedHalf);
  for (int32_t i = 0; i < 64; ++i) {
    ASSERT_EQ(out[i], i < c.halvedFrom ? 0.5f : 0.25f) << "frame " << i;
  }
  if (!c.doubles) return;
  // 64-bit samples, the gain back to unity from the first frame.
  const std::vector<double> doubles = instance.render<double>(0, 1.0);
  for (int32_t i = 0; i < 64; ++i) ASSERT_EQ(doubles[i], 0.5) << "frame " << i;
}

const char kEffect[] = "Audio Module Class";

INSTANTIATE_TEST_SUITE_P(
    Bundles, Vst3FixtureTest,
    ::testing::Values(Case{"FixtureSound", kEffect, V3_OK, 0.5, 32, true},
                      Case{"FixtureShortRestore", kEffect, V3_OK, 0.5, 32, true},
                      Case{"FixtureIgnoresOffsets", kEffect, V3_OK, 0.5, 0, true},
                      Case{"FixtureAllocates", kEffect, V3_OK, 0.5, 32, true},
                      Case{"FixtureNonFinite", kEffect, V3_OK, 0.5, 32, true},
                      Case{"FixtureNoEffectClass", "Component Controller Class", V3_OK, 0.5, 32,
                           true},
                      Case{"FixtureFailsInitialise", kEffect, V3_FALSE, 0.5, 32, true}
#if HAS_DPF_PEER
                      ,
                      Case{"PeerGain", kEffect, V3_OK, 0.25, 64, false}
#endif
                      ),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

std::vector<unsigned char> bytesOf(double value) {
  std::vector<unsigned char> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// The state is the gain's 8 bytes, read however the stream hands them over;
// a short, failing or out-of-range one is refused and changes nothing; the
// fault of the short-restore variant is there to be found.
TEST(Vst3FixtureStateTest, RestoresWholeStatesOnly) {
  struct StateCase {
    const char* fixture;
    std::vector<unsigned char> bytes;
    size_t mostPerCall;
    v3_result result;
    double gain;  // the state after the restore
  };
  const std::vector<unsigned char> quarter = bytesOf(0.25);
  const std::vector<unsigned char> half(quarter.begin(), quarter.begin() + 4);
  const StateCase cases[] = {
      {"FixtureSound", quarter, SIZE_MAX, V3_OK, 0.25},
      {"FixtureSound", quarter, 1, V3_OK, 0.25},
      {"FixtureSound", half, SIZE_MAX, V3_FALSE, 1.0},
      {"FixtureSound", {}, SIZE_MAX, V3_FALSE, 1.0},
      {"FixtureSound", bytesOf(1.5), SIZE_MAX, V3_FALSE, 1.0},
      {"FixtureShortRestore", quarter, SIZE_MAX, V3_OK, 0.25},
      {"FixtureShortRestore", quarter, 4, V3_OK, 0.0},  // the rest of its zeroed buffer
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + ", " + std::to_string(c.bytes.size()) + " bytes");
    LoadedModule module(c.fixture);
    ASSERT_NE(module.factory(), nullptr);
    Instance instance(module.factory());
    ASSERT_NE(instance.component, nullptr);
    MemoryStream in(c.bytes);
    in.mostPerCall = c.mostPerCall;
    EXPECT_EQ(v3_cpp_obj(instance.component)->set_state(instance.component, in.stream()), c.result);
    MemoryStream out;
    out.mostPerCall = 3;
    ASSERT_EQ(v3_cpp_obj(instance.component)->get_state(instance.component, out.stream()), V3_OK);
    ASSERT_EQ(out.bytes.size(), sizeof(double));
    double gain;
    std::memcpy(&gain, out.bytes.data(), sizeof gain);
    EXPECT_EQ(gain, c.gain);
  }
}

TEST(Vst3FixtureTextTest, ShowsFourDecimalsAndReadsThemBack) {
  LoadedModule module("FixtureSound");
  ASSERT_NE(module.factory(), nullptr);
  Instance instance(module.factory());
  ASSERT_NE(instance.controller, nullptr);
  v3_edit_controller** controller = instance.controller;
  auto show = [&](double value) {
    v3_str_128 text{};
    EXPECT_EQ(v3_cpp_obj(controller)->get_parameter_string_for_value(controller, 0, value, text),
              V3_OK);
    return fromUtf16(text);
  };
  auto read = [&](const std::string& text, double& value) {
    std::vector<int16_t> units = toUtf16(text);
    return v3_cpp_obj(controller)
        ->get_parameter_value_for_string(controller, 0, units.data(), &value);
  };
  EXPECT_EQ(show(1.0), "1.0000");
  EXPECT_EQ(show(0.0), "0.0000");
  EXPECT_EQ(show(0.03125), "0.0313");
  for (double value : {0.0, 0.1, 0.123456, 0.5, 0.99995, 1.0}) {
    double back = -1.0;
    ASSERT_EQ(read(show(value), back), V3_OK) << show(value);
    EXPECT_EQ(show(back), show(value));
  }
  double ignored = 0.0;
  for (const char* bad : {"", "1.5", "abc", "0.5 ", "-0.1", "1..0"}) {
    EXPECT_EQ(read(bad, ignored), V3_FALSE) << bad;
  }
}

// A folder with Contents/ and no module in it; a module that loads and
// enters but gives no factory.
TEST(Vst3BrokenBundleTest, LackWhatTheirNamesSay) {
  EXPECT_TRUE(std::filesystem::is_directory(bundleFolder("NoModule") + "/Contents"));
  EXPECT_FALSE(std::filesystem::exists(modulePath("NoModule")));
  LoadedModule module("NoFactory");
  EXPECT_EQ(module.factory(), nullptr);
}

}  // namespace
}  // namespace tarnwick::testing::vst3
