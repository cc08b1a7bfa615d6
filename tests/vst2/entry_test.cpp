// The entry point, the instance's life cycle and everything a host learns of
// the effect's identity, all through the exported entry and the record.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tests/support/vst2_host.h"

namespace tarnwick::testing {
namespace {

using namespace vst;

// Checks what a host can learn from and do to an instance using the exported entry, the dispatcher
// and the record the entry returns. A test first sets what TestHost answers, then makes an
// Instance, which runs the entry and its version question, and then sends requests and compares
// the answers with fixed values. TestHost is shared state: its list of calls must be emptied by
// reset before an instance is made, or the counts of questions would include earlier ones. A
// module that failed to load stops a test in SetUp, before its body runs.
class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PluginModule::get().loaded()) << PluginModule::get().loadError();
    TestHost::reset();
  }
};

TEST_F(EntryTest, ModuleExportsTheEntryUnderBothNames) {
  for (const char* name : {"VSTPluginMain", "main"}) {
    SCOPED_TRACE(name);
    // Asserted rather than expected, so a missing export ends the test before an instance is made
    // through it.
    ASSERT_NE(PluginModule::get().entry(name), nullptr);
    Instance instance(name);
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance.record()->magic, kEffectMagic);
  }
}

TEST_F(EntryTest, HostAnsweringVersionZeroGetsNoneAfterOneQuestion) {
  // Replaces the answer set by the fixture's own reset; it has to come before the instance, whose
  // making asks the question.
  TestHost::reset(0);
  Instance instance;
  EXPECT_FALSE(instance);
  // Must stop the test when it fails, because the next line reads the first element.
  ASSERT_EQ(TestHost::calls.size(), 1u);
  const HostCall& call = TestHost::calls[0];
  // The question is asked before there is any record to pass along, so the host sees null here.
  EXPECT_EQ(call.effect, nullptr);
  EXPECT_EQ(call.opcode, audioMasterVersion);
  EXPECT_EQ(call.index, 0);
  EXPECT_EQ(call.value, 0);
  EXPECT_EQ(call.ptr, nullptr);
  EXPECT_EQ(call.opt, 0.0f);
}

TEST_F(EntryTest, AnyNonZeroVersionGetsAnInstance) {
  for (VstIntPtr version : {1, 2300, 2400}) {
    SCOPED_TRACE(version);
    TestHost::reset(version);
    Instance instance;
    EXPECT_TRUE(instance);
    // The reset in each round empties the list; without it the second round would count 2.
    EXPECT_EQ(TestHost::calls.size(), 1u);
  }
}

TEST_F(EntryTest, EntryWithoutCallbackGivesNone) {
  // Null has to be noticed before the version question, which would otherwise be a call through a
  // null pointer.
  EXPECT_EQ(PluginModule::get().entry("VSTPluginMain")(nullptr), nullptr);
}

TEST_F(EntryTest, FreshRecordHoldsTheEffectsLayout) {
  Instance instance;
  ASSERT_TRUE(instance);
  const AEffect& e = *instance.record();
  // Written as a number, not as kEffectMagic: if the shared constant were changed, comparing
  // record and constant could still agree, while this would fail.
  EXPECT_EQ(e.magic, 0x56737450);
  EXPECT_NE(e.dispatcher, nullptr);
  EXPECT_NE(e.process, nullptr);
  EXPECT_NE(e.setParameter, nullptr);
  EXPECT_NE(e.getParameter, nullptr);
  EXPECT_EQ(e.numPrograms, 0);
  EXPECT_EQ(e.numParams, 10);
  EXPECT_EQ(e.numInputs, 2);
  EXPECT_EQ(e.numOutputs, 2);
  EXPECT_EQ(e.flags, 0x1030);
  // Already implied by the exact value above, but a failure here names the trouble: the effect
  // claims an editor or to be a synth.
  EXPECT_EQ(e.flags & (effFlagsHasEditor | effFlagsIsSynth), 0);
  EXPECT_EQ(e.resvd1, 0);
  EXPECT_EQ(e.resvd2, 0);
  EXPECT_EQ(e.initialDelay, 0);
  EXPECT_EQ(e.realQualities, 0);
  EXPECT_EQ(e.offQualities, 0);
  EXPECT_EQ(e.ioRatio, 1.0f);
  EXPECT_NE(e.object, nullptr);
  EXPECT_EQ(e.user, nullptr);
  EXPECT_EQ(e.uniqueID, 0x746E776B);
  EXPECT_EQ(e.version, 1);
  EXPECT_NE(e.processReplacing, nullptr);
  EXPECT_NE(e.processDoubleReplacing, nullptr);
  for (char c : e.future) EXPECT_EQ(c, 0);
}

TEST_F(EntryTest, CloseIsAnsweredOneAndTheModuleMakesMoreInstances) {
  // A later round fails if closing an instance leaves the module unable to make another one.
  for (int round = 0; round < 3; ++round) {
    Instance instance;
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance.close(), 1);
  }
  Instance first;
  Instance second;
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first.close(), 1);  // closing out of creation order is fine
  EXPECT_EQ(second.close(), 1);
}

TEST_F(EntryTest, InstancesShareNothing) {
  Instance a;
  Instance b;
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(a.record(), b.record());
  // Changes a parameter and the program name in one instance only; the other must still show 0.5
  // and "Default", which rules out storage shared across the module.
  a.setParameter(4, 0.125f);
  char name[] = "Elsewhere";
  a.dispatch(effSetProgramName, 0, 0, name);
  EXPECT_EQ(a.getParameter(4), 0.125f);
  EXPECT_EQ(b.getParameter(4), 0.5f);
  EXPECT_EQ(b.text(effGetProgramName), "Default");

  // Each drew its own noise states, so the dither of the same silent block differs.
  std::vector<float> silence(64, 0.0f), outAL(64), outAR(64), outBL(64), outBR(64);
  a.process32(silence, silence, outAL, outAR, 0, 64);
  b.process32(silence, silence, outBL, outBR, 0, 64);
  EXPECT_NE(bytesOf(outAL), bytesOf(outBL));
}

TEST_F(EntryTest, NoRequestAsksTheHostAnythingAfterTheVersion) {
  Instance instance;
  ASSERT_TRUE(instance);
  instance.dispatch(effOpen);
  instance.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  instance.dispatch(effSetBlockSize, 0, 512);
  instance.dispatch(effMainsChanged, 0, 1);  // resume asks itself about MIDI, not the host
  // 32 frames after announcing 512: the announced size is an upper limit, and shorter blocks are
  // ordinary.
  std::vector<float> in(32, 0.25f), outL(32), outR(32);
  instance.process32(in, in, outL, outR, 0, 32);
  instance.dispatch(effMainsChanged, 0, 0);
  instance.close();
  // Counted after close, so the whole life from entry to close is covered; the one call is the
  // version question from the making.
  ASSERT_EQ(TestHost::calls.size(), 1u);
  EXPECT_EQ(TestHost::calls[0].opcode, audioMasterVersion);
}

TEST_F(EntryTest, IdentityStrings) {
  Instance instance;
  ASSERT_TRUE(instance);
  struct Case {
    VstInt32 opcode;
    const char* text;
  };
  for (const Case& c : {Case{effGetEffectName, "Tarnwick"}, Case{effGetVendorString, "quillmere"},
                        Case{effGetProductString, "quillmere Tarnwick"}}) {
    SCOPED_TRACE(c.text);
    char buffer[80];
    // The filling makes stray writes visible. "Tarnwick" takes bytes 0 to 7 and its terminator
    // byte 8, so byte 9 must still be 'x'; a copy that pads the rest with zeros would fail.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(instance.dispatch(c.opcode, 0, 0, buffer), 1);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(buffer[std::strlen(c.text) + 1], 'x');  // nothing written past the terminator
  }
  // Separate from the record's version field, which is 1; changing one does not change the other.
  EXPECT_EQ(instance.dispatch(effGetVendorVersion), 1000);
  EXPECT_EQ(instance.dispatch(effGetPlugCategory), kPlugCategEffect);
  EXPECT_EQ(instance.dispatch(effGetVstVersion), 2400);
}

TEST_F(EntryTest, CanDoAnswersOnlyTheListedNamesExactly) {
  Instance instance;
  ASSERT_TRUE(instance);
  struct Case {
    const char* text;
    VstIntPtr answer;
  };
  // An unlisted name gets -1, a plain no, not 0, which hosts read as "don't know". The near misses
  // each catch a loose comparison: other case, a trailing blank, and the prefixes "plugAs" and
  // "x2in", which would match if only the shorter length were compared.
  const Case cases[] = {
      {"plugAsChannelInsert", 1},
      {"plugAsSend", 1},
      {"x2in2out", 1},
      {"bypass", -1},
      {"receiveVstMidiEvent", -1},
      {"receiveVstEvents", -1},
      {"receiveVstTimeInfo", -1},
      {"sendVstMidiEvent", -1},
      {"offline", -1},
      {"X2IN2OUT", -1},
      {"PLUGASSEND", -1},
      {"plugAsSend ", -1},
      {"x2in2out ", -1},
      {"plugAs", -1},
      {"x2in", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    // A writable copy, since the dispatcher takes a non-const pointer.
    std::string text = c.text;
    EXPECT_EQ(instance.dispatch(effCanDo, 0, 0, text.data()), c.answer);
  }
}

TEST_F(EntryTest, RequestsTheBaseAnswersAlone) {
  Instance instance;
  ASSERT_TRUE(instance);
  // The index is not checked against the ten parameters: 10, -1 and 1000 are answered 1 like 0 and
  // 9.
  for (VstInt32 index : {0, 9, 10, -1, 1000}) {
    EXPECT_EQ(instance.dispatch(effCanBeAutomated, index), 1) << index;
  }
  // Real, zeroed memory, so that a 0 in answer comes from the request itself and not from a
  // refused null pointer.
  char scratch[512] = {};
  for (VstInt32 opcode :
       {effGetParameterProperties, effGetInputProperties, effGetOutputProperties,
        effString2Parameter, effGetProgramNameIndexed, effGetSpeakerArrangement,
        effSetSpeakerArrangement, effSetBypass, effGetTailSize, effGetNumMidiInputChannels,
        effGetNumMidiOutputChannels, effProcessEvents, effEditGetRect, effEditOpen, effEditClose,
        effEditIdle, effVendorSpecific, effGetProgram, effSetProgram}) {
    EXPECT_EQ(instance.dispatch(opcode, 0, 0, scratch), 0) << "opcode " << opcode;
  }
}

// Whatever a host sends, with a null pointer or with nonsense values, the
// instance answers and stays usable.
TEST_F(EntryTest, EveryRequestWithNullPointerOrOddValuesIsSurvived) {
  Instance instance;
  ASSERT_TRUE(instance);
  // Starts two below zero and runs to 19 past the end marker, so numbers without a meaning are
  // sent as well.
  for (VstInt32 opcode = -2; opcode < kEffectOpcodeEnd + 20; ++opcode) {
    // Closing would end the instance while the loop still has requests to send to it.
    if (opcode == effClose) continue;
    SCOPED_TRACE(opcode);
    // Only these four have an answer that needs no pointer. Requests that would fill or read a
    // buffer, such as the names, effCanDo and effGetChunk, must see the null and answer 0.
    EXPECT_EQ(instance.dispatch(opcode, 0, 0, nullptr, 0.0f), opcode == effCanBeAutomated  ? 1
                                                              : opcode == effGetVstVersion ? 2400
                                                              : opcode == effGetPlugCategory
                                                                  ? kPlugCategEffect
                                                              : opcode == effGetVendorVersion ? 1000
                                                                                              : 0);
    // The answer is left unchecked; what counts is that the instance survives. The NaN also
    // arrives as a sample rate here.
    instance.dispatch(opcode, -7, -1, nullptr, std::nanf(""));
  }
  // Shows that the null name and the null state block sent in the loop replaced nothing.
  EXPECT_EQ(instance.text(effGetProgramName), "Default");
  EXPECT_EQ(instance.getParameter(0), 0.5f);

  // Processing without buffers leaves the host's memory alone.
  instance.record()->processReplacing(instance.record(), nullptr, nullptr, 16);
  instance.record()->processDoubleReplacing(instance.record(), nullptr, nullptr, 16);
  // A second kind of missing buffer: the channel array exists but its entries are null, so
  // checking the outer pointer alone is not enough.
  float* noChannels[2] = {nullptr, nullptr};
  instance.record()->processReplacing(instance.record(), noChannels, noChannels, 16);
}

}  // namespace
}  // namespace tarnwick::testing
