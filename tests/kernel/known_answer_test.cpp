// The known-answer check that stands between a kernel and its first use: the
// stored answer is the reference's on every target, every kernel this machine
// runs gives it, and a kernel whose check fails is passed over for the next,
// which the tool's info says.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "dsp/fp_environment.h"
#include "dsp/processor.h"
#include "report/plugin_info.h"
#include "tests/support/random_source.h"

#if defined(TARNWICK_HAS_MXCSR)
#include <xmmintrin.h>
#endif

namespace tarnwick::dsp::kernels {
namespace {

using tarnwick::testing::ScriptedRandom;

constexpr KernelChoice kKernels[] = {KernelChoice::Avx512, KernelChoice::Avx2, KernelChoice::Sse2};

// Clears the faults whatever the test's outcome, so later tests select as usual.
struct Faults {
  ~Faults() { clearKnownAnswerFaults(); }
  void inject(KernelChoice kernel) { injectKnownAnswerFault(kernel); }
};

TEST(KnownAnswer, TheReferenceAndEveryRunnableKernelGiveIt) {
  EXPECT_TRUE(passesKnownAnswerCheck(KernelChoice::Reference))
      << "the reference now gives 0x" << std::hex << knownAnswerDigest(KernelChoice::Reference);
  for (KernelChoice kernel : kKernels) {
    SCOPED_TRACE(kernelChoiceName(kernel));
    if (!kernelRunnable(kernel)) {
      EXPECT_EQ(kernelStatus(kernel),
                kernelCompiled(kernel) ? KernelStatus::NotRunnable : KernelStatus::NotBuilt);
      continue;
    }
    EXPECT_EQ(knownAnswerDigest(kernel), knownAnswerDigest(KernelChoice::Reference));
    EXPECT_EQ(kernelStatus(kernel), KernelStatus::Proven);
  }
}

// A host may call us with its own floating-point mode and its own use of the C
// library's generator; the check must depend on neither, nor disturb the latter.
TEST(KnownAnswer, HoldsUnderFlushToZeroAndDrawsNothingFromRand) {
  std::srand(7);
  const int first = std::rand();
  std::srand(7);
#if defined(TARNWICK_HAS_MXCSR)
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(saved | 0x8040);  // flush to zero, denormals are zero
#endif
  const bool passes = passesKnownAnswerCheck(bestKernel());
#if defined(TARNWICK_HAS_MXCSR)
  _mm_setcsr(saved);
#endif
  EXPECT_TRUE(passes);
  EXPECT_EQ(std::rand(), first);
}

// Breaking the kernels fastest first walks the selection down the whole chain
// to the reference; each kernel broken is named, and asked for by name it
// gives way to the best that is left.
TEST(KnownAnswer, AKernelThatFailsIsPassedOverForTheNext) {
  const KernelChoice before = bestKernel();
  ScriptedRandom::reset({1, 2});
  const Processor made(&ScriptedRandom::next);
  {
    Faults faults;
    std::string failedSoFar;
    for (KernelChoice kernel : kKernels) {
      if (!kernelRunnable(kernel)) continue;
      SCOPED_TRACE(kernelChoiceName(kernel));
      faults.inject(kernel);
      EXPECT_EQ(kernelStatus(kernel), KernelStatus::FailedCheck);
      const KernelSelection selection = kernelSelection();
      EXPECT_NE(selection.kernel, kernel);
      EXPECT_EQ(kernelStatus(selection.kernel), KernelStatus::Proven);
      const std::string text = kernelSelectionText(selection);
      failedSoFar += std::string(failedSoFar.empty() ? "" : ", ") + kernelChoiceName(kernel) +
                     " failed its known-answer check";
      EXPECT_NE(text.find(failedSoFar), std::string::npos) << text;

      ScriptedRandom::reset({1, 2});
      EXPECT_EQ(Processor(&ScriptedRandom::next, kernel).kernel(), selection.kernel);
      ScriptedRandom::reset({1, 2});
      EXPECT_EQ(Processor(&ScriptedRandom::next).kernel(), selection.kernel);
    }
    EXPECT_EQ(bestKernel(), KernelChoice::Reference);
    EXPECT_EQ(made.kernel(), before);  // made before the faults, it keeps its kernel
  }
  EXPECT_EQ(bestKernel(), before);
}

TEST(KnownAnswer, SelectionTextNamesEachKernelPassedOverAndWhy) {
  struct Case {
    KernelSelection selection;
    const char* text;
  };
  const Case cases[] = {
      {{KernelChoice::Avx512, {}, 0}, "avx512"},
      {{KernelChoice::Avx2, {{KernelChoice::Avx512, KernelStatus::NotRunnable}}, 1},
       "avx2 (avx512 not runnable here)"},
      {{KernelChoice::Sse2,
        {{KernelChoice::Avx512, KernelStatus::NotBuilt},
         {KernelChoice::Avx2, KernelStatus::FailedCheck}},
        2},
       "sse2 (avx512 not built, avx2 failed its known-answer check)"},
  };
  for (const Case& c : cases) EXPECT_EQ(kernelSelectionText(c.selection), c.text);
}

// What info prints of our plug-in follows the selection, fault and all.
TEST(KnownAnswer, InfoShowsTheKernelAndTheFallback) {
  report::InfoFacts facts;
  facts.kernel = kernelSelection();
  EXPECT_NE(report::infoText(facts, "tool")
                .find("Kernel:      " + kernelSelectionText(*facts.kernel) +
                      ", as this tool selects it on this machine\n"),
            std::string::npos);

  const KernelChoice best = bestKernel();
  if (best == KernelChoice::Reference) GTEST_SKIP() << "no kernel runs here";
  Faults faults;
  faults.inject(best);
  facts.kernel = kernelSelection();
  const std::string text = report::infoText(facts, "tool");
  const std::string failed = std::string(kernelChoiceName(best)) + " failed its known-answer check";
  EXPECT_NE(text.find("Kernel:      " + std::string(kernelChoiceName(facts.kernel->kernel)) + " ("),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(failed), std::string::npos) << text;
  const report::Json document = report::infoJson(facts, "tool");
  EXPECT_EQ(document["kernel"]["name"], kernelChoiceName(facts.kernel->kernel));
  EXPECT_EQ(document["kernel"]["passedOver"].back(),
            (report::Json{{"kernel", kernelChoiceName(best)},
                          {"reason", "failed its known-answer check"}}));
}

}  // namespace
}  // namespace tarnwick::dsp::kernels
