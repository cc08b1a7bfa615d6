// The host library on its own: preset files, guarded text buffers and memory,
// the host callback, and loading modules that are not what they claim.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/fxp.h"
#include "host/guarded_memory.h"
#include "host/vst2/callback.h"
#include "host/vst2/guarded_text.h"
#include "host/vst2/instance.h"
#include "host/vst2/module.h"
#include "platform/utf8_paths.h"
#include "vst2/aeffect.h"

namespace tarnwick::host {
namespace {

using namespace vst2;

// The shared sample: five chunk bytes and a seven-letter name, which the sizes and offsets in the
// tests below are worked out from. It leaves opaque at its default, which is written as type
// 'FPCh'.
fxp::Program opaqueProgram() {
  fxp::Program p;
  p.pluginId = vst::fourCharCode('t', 'n', 'w', 'k');
  p.pluginVersion = 1;
  p.numParams = 10;
  p.name = "Default";
  p.chunk = {1, 2, 3, 4, 5};
  return p;
}

TEST(FxpTest, WritesTheProgramLayoutBigEndian) {
  const std::vector<uint8_t> bytes = fxp::write(opaqueProgram());
  // 28 bytes of header fields, 28 of name and 4 of chunk size make 60; the chunk itself adds 5.
  ASSERT_EQ(bytes.size(), 60u + 5u);
  // The size field counts what follows it, not the magic or itself: 65 - 8 = 57. After the type
  // come the format version 1, the plug-in's identifier, its version 1 and its 10 parameters, four
  // bytes each.
  const uint8_t header[] = {'C', 'c', 'n', 'K', 0,   0,   0, 57, 'F', 'P', 'C', 'h', 0, 0,
                            0,   1,   't', 'n', 'w', 'k', 0, 0,  0,   1,   0,   0,   0, 10};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 28),
            std::vector<uint8_t>(header, header + 28));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[28])), "Default");
  // The seven letters end at offset 35; the rest of the name field, up to 56, must be zeros and
  // not leftover memory.
  for (size_t i = 28 + 7; i < 56; ++i) EXPECT_EQ(bytes[i], 0) << i;
  const uint8_t tail[] = {0, 0, 0, 5, 1, 2, 3, 4, 5};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 56, bytes.end()),
            std::vector<uint8_t>(tail, tail + 9));
}

TEST(FxpTest, ReadsBackWhatItWrites) {
  fxp::Program params;
  params.opaque = false;
  params.pluginId = 0x44334551;
  params.params = {0.0f, 0.25f, 1.0f};
  // The field has 28 bytes and the last is kept for the terminator, so 27 of the 40 characters
  // come back.
  params.name = std::string(40, 'x');  // longer than the field
  for (const fxp::Program& p : {opaqueProgram(), params}) {
    fxp::Program back;
    std::string error;
    ASSERT_TRUE(fxp::read(fxp::write(p), back, error)) << error;
    EXPECT_EQ(back.opaque, p.opaque);
    EXPECT_EQ(back.pluginId, p.pluginId);
    EXPECT_EQ(back.pluginVersion, p.pluginVersion);
    EXPECT_EQ(back.chunk, p.chunk);
    EXPECT_EQ(back.params, p.params);
    EXPECT_EQ(back.name, p.name.substr(0, 27));
  }
}

TEST(FxpTest, RefusesWhatIsNotACompleteProgramForThisPlugin) {
  const std::vector<uint8_t> good = fxp::write(opaqueProgram());
  // The type sits at offset 8, after the magic and the size. Only those four bytes change, so a
  // refusal can only come from the type.
  auto withType = [&](const char* type) {
    std::vector<uint8_t> b = good;
    std::memcpy(&b[8], type, 4);
    return b;
  };
  // The cuts fall in different fields: 40 bytes end inside the name, 57 one byte into the chunk
  // size at 56 to 59, and the last case lacks just the final chunk byte.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"empty", {}, "not a preset file"},
      {"other magic", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "not a preset file"},
      {"opaque bank", withType("FBCh"), "a bank file ('FBCh'), not a program"},
      {"parameter bank", withType("FxBk"), "a bank file ('FxBk'), not a program"},
      {"other type", withType("abcd"), "its type is 'abcd'"},
      {"header only", {good.begin(), good.begin() + 40}, "truncated"},
      {"no chunk size", {good.begin(), good.begin() + 57}, "truncated"},
      {"chunk cut short", {good.begin(), good.end() - 1}, "truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fxp::Program p;
    std::string error;
    EXPECT_FALSE(fxp::read(c.bytes, p, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  std::string error;
  // The same program passes for its own identifier and fails for another; the message then gives
  // both identifiers as characters and in hexadecimal.
  EXPECT_TRUE(fxp::checkPlugin(opaqueProgram(), vst::fourCharCode('t', 'n', 'w', 'k'), error));
  EXPECT_FALSE(fxp::checkPlugin(opaqueProgram(), 0x44334551, error));
  EXPECT_EQ(error,
            "made for another plug-in: its identifier is 'tnwk' (0x746E776B), this plug-in's "
            "is 'D3EQ' (0x44334551)");
}

TEST(GuardedTextTest, ReportsOverrunsAndMissingTerminators) {
  // The buffer holds 9 bytes, eight characters and a terminator. With nine characters the 'i'
  // takes the terminator's place and the zero lands one byte past the end: overrun 1, not
  // terminated. Twelve bytes written overrun by 3, yet count as terminated because a zero lies
  // within the first nine.
  const struct {
    const char* name;
    std::vector<char> written;  // bytes the "plug-in" writes from the start
    bool ok;
    size_t overrun;
    bool terminated;
    const char* text;
  } cases[] = {
      {"nothing", {}, true, 0, true, ""},
      {"empty text", {'\0'}, true, 0, true, ""},
      {"eight characters",
       {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', '\0'},
       true,
       0,
       true,
       "abcdefgh"},
      {"nine characters",
       {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', '\0'},
       false,
       1,
       false,
       "abcdefghi"},
      {"padded past the end",
       {'a', '\0', '\0', '\0', '\0', '\0', '\0', '\0', '\0', '\0', '\0', '\0'},
       false,
       3,
       true,
       "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedText buffer(vst::kVstMaxParamStrLen);
    if (!c.written.empty()) std::memcpy(buffer.data(), c.written.data(), c.written.size());
    const TextReply r = buffer.reply(1);
    EXPECT_EQ(r.capacity, 9u);
    EXPECT_EQ(r.ok(), c.ok) << r.problem();
    EXPECT_EQ(r.overrun, c.overrun);
    EXPECT_EQ(r.terminated, c.terminated);
    EXPECT_EQ(r.text, c.text);
    // An empty text and an untouched buffer both read as "", so this flag is what tells them
    // apart.
    EXPECT_EQ(r.written, !c.written.empty());
  }
}

TEST(GuardedBlockTest, EndsRightAtTheGuardPage) {
  // The sizes take in an empty block, a single byte, less than 4096 bytes, exactly that, and a
  // little more.
  for (size_t size : {0u, 1u, 40u, 4096u, 5000u}) {
    GuardedBlock block(size);
    ASSERT_TRUE(block.valid());
    EXPECT_EQ(block.size(), size);
    if (size > 0) {
      std::memset(block.data(), 0x5A, size);  // the whole block is usable
      EXPECT_EQ(block.data()[size - 1], 0x5A);
    }
  }
#ifndef _WIN32
  // One byte past the end faults.
  EXPECT_DEATH(
      {
        GuardedBlock block(40);
        volatile unsigned char v = block.data()[40];
        (void)v;
      },
      "");
#endif
}

TEST(HostCallbackTest, AnswersTheCommonQuestions) {
  // These questions are put with no effect at all, so their answers must not need a context.
  EXPECT_EQ(hostCallback(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0), 2400);
  char text[vst::kVstMaxVendorStrLen + 1] = {};
  EXPECT_EQ(hostCallback(nullptr, vst::audioMasterGetVendorString, 0, 0, text, 0), 1);
  EXPECT_STREQ(text, "quillmere");
  EXPECT_EQ(hostCallback(nullptr, vst::audioMasterGetProductString, 0, 0, text, 0), 1);
  EXPECT_STREQ(text, "tarnwick");
  char timeInfo[] = "sendVstTimeInfo", offline[] = "offline", empty[] = "";
  // A capability the host has is answered with 1; one it lacks, and an empty name, with -1.
  EXPECT_EQ(hostCallback(nullptr, vst::audioMasterCanDo, 0, 0, timeInfo, 0), 1);
  EXPECT_EQ(hostCallback(nullptr, vst::audioMasterCanDo, 0, 0, offline, 0), -1);
  EXPECT_EQ(hostCallback(nullptr, vst::audioMasterCanDo, 0, 0, empty, 0), -1);

  // What one instance is told, it hears back; the process level and the
  // transport depend on whether its processing runs on the asking thread.
  vst::AEffect effect = {};
  HostContext context("/plug-ins");
  context.sampleRate = 96000.0f;
  context.blockSize = 64;
  context.processingLevel = vst::kVstProcessLevelOffline;
  // The callback is handed only the effect, so this link is how it finds the context's values. The
  // link is undone at the end of the test, before both locals go out of scope.
  attachContext(&effect, &context);
  EXPECT_EQ(hostCallback(&effect, vst::audioMasterGetSampleRate, 0, 0, nullptr, 0), 96000);
  EXPECT_EQ(hostCallback(&effect, vst::audioMasterGetBlockSize, 0, 0, nullptr, 0), 64);
  // The context says offline, but no processing runs on this thread yet, so the answer is the user
  // level and the time request below gets nothing.
  EXPECT_EQ(hostCallback(&effect, vst::audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0),
            vst::kVstProcessLevelUser);
  EXPECT_EQ(hostCallback(&effect, vst::audioMasterGetTime, 0, 0, nullptr, 0), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(
                   hostCallback(&effect, vst::audioMasterGetDirectory, 0, 0, nullptr, 0)),
               "/plug-ins");
  {
    // For the rest of this block the thread counts as processing, which turns the same two
    // requests into the offline level and a real time pointer.
    ProcessingScope processing(context);
    context.beginBlock();
    EXPECT_EQ(hostCallback(&effect, vst::audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0),
              vst::kVstProcessLevelOffline);
    auto* t = reinterpret_cast<vst::VstTimeInfo*>(
        hostCallback(&effect, vst::audioMasterGetTime, 0, 0, nullptr, 0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->samplePos, 0.0);
    EXPECT_EQ(t->sampleRate, 96000.0);
    EXPECT_TRUE(t->flags & vst::kVstTransportPlaying);
    context.endBlock(48000);
    context.beginBlock();
    // The pointer from the first request is read again without asking anew, so the time info must
    // stay in place and be updated there by beginBlock. The position has moved by the 48000 frames
    // given to endBlock.
    EXPECT_EQ(t->samplePos, 48000.0);
    EXPECT_EQ(t->ppqPos, 1.0);  // half a second at 120 beats a minute
  }
  // An opcode the host does not know gets 0 and is counted in the context, once here.
  EXPECT_EQ(hostCallback(&effect, vst::audioMasterIdle + 1000, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(context.unknownRequestCount.load(), 1);
  detachContext(&effect);
}

TEST(PluginModuleTest, SaysWhyAModuleWillNotLoad) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path();
  const fs::path text = dir / "tarnwick-host-test-not-a-module.so";
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is loaded.
  std::ofstream(text) << "not a module\n";
  const struct {
    std::string path;
    const char* message;
  } cases[] = {
      {(dir / "tarnwick-host-test-none.so").string(), "cannot open plug-in"},
      {dir.string(), "it is a folder, not a module"},
      {text.string(), "cannot load plug-in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(Vst2Module::load(c.path, error), nullptr);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  fs::remove(text);
}

TEST(PluginModuleTest, FindsTheEntryPointOfOurPlugin) {
  const std::string path =
      platform::directoryOf(platform::executablePath()) + "/" + TARNWICK_PLUGIN_FILE_NAME;
  std::string error;
  // The module is declared before the instance made from it, so the instance is destroyed first,
  // while its code is still loaded.
  auto module = Vst2Module::load(path, error);
  ASSERT_NE(module, nullptr) << error;
  EXPECT_STREQ(module->entryName(), "VSTPluginMain");
  auto instance = Vst2Instance::create(*module, error);
  ASSERT_NE(instance, nullptr) << error;
  instance->open();
  EXPECT_EQ(instance->effectName().text, "Tarnwick");
  EXPECT_TRUE(instance->parameterDisplay(0).ok());
  // An index outside the set leaves the buffer untouched.
  EXPECT_FALSE(instance->parameterName(12).written);
  EXPECT_EQ(instance->getChunk(true).size(), 40u);
  EXPECT_EQ(instance->close(), 1);
}

}  // namespace
}  // namespace tarnwick::host
