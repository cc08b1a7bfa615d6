// 32-bit Windows hosts built with other compilers only keep the stack 4-byte
// aligned. These tests call into the module through a thunk that enters each
// function with the stack off 16-byte alignment by 4, 8 and 12 bytes, and
// expect the same results as ordinary calls.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/vst2_host.h"

#if defined(_WIN32) && !defined(_WIN64)

// uint32_t callWithStackOffset(const void* fn, const uint32_t* args, uint32_t count,
//                              uint32_t offset): calls fn (cdecl) with count 32-bit
// arguments laid out so that the first sits at an address equal to offset modulo 16,
// where a caller keeping the alignment would put it at 0 modulo 16.
asm(R"(
    .text
    .globl _callWithStackOffset
_callWithStackOffset:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    leal 0(,%ecx,4), %eax
    subl %eax, %esp
    andl $-16, %esp
    subl $16, %esp
    addl 20(%ebp), %esp
    movl %esp, %edi
    cld
    rep movsl
    movl 8(%ebp), %eax
    call *%eax
    leal -8(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebp
    ret
)");

extern "C" uint32_t callWithStackOffset(const void* fn, const uint32_t* args, uint32_t count,
                                        uint32_t offset);

namespace tarnwick::testing {
namespace {

using namespace vst;

template <typename T>
uint32_t word(T value) {
  static_assert(sizeof(T) == 4, "every argument is one 32-bit word on this target");
  uint32_t w;
  std::memcpy(&w, &value, 4);
  return w;
}

struct MisalignedCaller {
  uint32_t offset;
  uint32_t call(const void* fn, std::vector<uint32_t> args) const {
    return callWithStackOffset(fn, args.data(), static_cast<uint32_t>(args.size()), offset);
  }
  uint32_t dispatch(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                    float opt) const {
    return call(reinterpret_cast<const void*>(e->dispatcher),
                {word(e), word(opcode), word(index), word(value), word(ptr), word(opt)});
  }
};

class MisalignedStackTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(MisalignedStackTest, WholeLifeOfAnInstanceWorks) {
  ASSERT_TRUE(PluginModule::get().loaded()) << PluginModule::get().loadError();
  TestHost::reset();
  const MisalignedCaller caller{GetParam()};
  const size_t frames = 2048;
  std::vector<float> inL(frames), inR(frames);
  for (size_t i = 0; i < frames; ++i) {
    inL[i] = static_cast<float>(static_cast<int>(i % 200) - 100) * 0.009f;
    inR[i] = (i / 512) % 2 ? 0.0f : -inL[i];
  }

  // The same life once through the thunk and once by ordinary calls, on
  // instances with the same noise draws.
  seedCLibraryGenerator(99);
  auto* odd = reinterpret_cast<AEffect*>(
      caller.call(reinterpret_cast<const void*>(PluginModule::get().entry("main")),
                  {word(&TestHost::callback)}));
  ASSERT_NE(odd, nullptr);
  seedCLibraryGenerator(99);
  Instance plain;
  ASSERT_TRUE(plain);

  caller.dispatch(odd, effOpen, 0, 0, nullptr, 0.0f);
  caller.dispatch(odd, effSetSampleRate, 0, 0, nullptr, 96000.0f);
  plain.dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
  caller.dispatch(odd, effMainsChanged, 0, 1, nullptr, 0.0f);
  caller.call(reinterpret_cast<const void*>(odd->setParameter), {word(odd), word(3), word(0.8f)});
  plain.setParameter(3, 0.8f);

  char text[16] = {};
  caller.dispatch(odd, effGetParamDisplay, 3, 0, text, 0.0f);
  EXPECT_STREQ(text, "0.800000");
  char capability[] = "x2in2out";
  EXPECT_EQ(caller.dispatch(odd, effCanDo, 0, 0, capability, 0.0f), 1u);
  void* block = nullptr;
  EXPECT_EQ(caller.dispatch(odd, effGetChunk, 0, 0, &block, 0.0f), 40u);

  std::vector<float> oddL(frames), oddR(frames), plainL(frames), plainR(frames);
  float* inputs[2] = {inL.data(), inR.data()};
  float* oddOut[2] = {oddL.data(), oddR.data()};
  caller.call(reinterpret_cast<const void*>(odd->processReplacing),
              {word(odd), word(inputs), word(oddOut), word(static_cast<VstInt32>(frames))});
  plain.process32(inL, inR, plainL, plainR, 0, static_cast<int32_t>(frames));
  EXPECT_TRUE(bytesOf(oddL) == bytesOf(plainL));
  EXPECT_TRUE(bytesOf(oddR) == bytesOf(plainR));

  std::vector<double> in64(frames, 0.25), odd64(frames), plain64L(frames), plain64R(frames);
  double* inputs64[2] = {in64.data(), in64.data()};
  double* oddOut64[2] = {odd64.data(), odd64.data()};
  caller.call(reinterpret_cast<const void*>(odd->processDoubleReplacing),
              {word(odd), word(inputs64), word(oddOut64), word(static_cast<VstInt32>(frames))});
  plain.process64(in64, in64, plain64L, plain64R, 0, static_cast<int32_t>(frames));
  EXPECT_TRUE(bytesOf(odd64) == bytesOf(plain64R));

  EXPECT_EQ(caller.dispatch(odd, effClose, 0, 0, nullptr, 0.0f), 1u);
}

INSTANTIATE_TEST_SUITE_P(Offsets, MisalignedStackTest, ::testing::Values(4u, 8u, 12u, 0u));

}  // namespace
}  // namespace tarnwick::testing

#endif
