// Which kernel a processor runs: the fastest this machine can run that has
// passed its known-answer check here, and what Best passed over, with why.
#include "dsp/kernels/lane_state.h"

#include <string>

namespace tarnwick::dsp::kernels {

KernelFunction kernelFunction(KernelChoice choice) {
  // Best is resolved first and may come back as Reference, which counts as runnable but has no
  // case below, so nullptr here can mean the reference and not only a kernel that cannot run.
  if (choice == KernelChoice::Best) choice = bestKernel();
  if (!kernelRunnable(choice)) return nullptr;
  switch (choice) {
#if TARNWICK_KERNELS_X86
    case KernelChoice::Sse2:
      return &runSse2Kernel;
    case KernelChoice::Avx2:
      return &runAvx2Kernel;
#endif
#if TARNWICK_KERNEL_AVX512
    case KernelChoice::Avx512:
      return &runAvx512Kernel;
#endif
    default:
      return nullptr;
  }
}

KernelSelection kernelSelection() {
  KernelSelection selection;
  // The list order is the speed ranking. passedOver has three slots, one for each entry here, so a
  // longer list needs a larger array.
  for (KernelChoice choice : {KernelChoice::Avx512, KernelChoice::Avx2, KernelChoice::Sse2}) {
    // May run the known-answer check. Returning at the first proven kernel leaves the slower ones
    // unchecked.
    const KernelStatus status = kernelStatus(choice);
    if (status == KernelStatus::Proven) {
      selection.kernel = choice;
      return selection;
    }
    selection.passedOver[selection.passedOverCount++] = {choice, status};
  }
  // With all three passed over, kernel still holds its default, Reference.
  return selection;
}

KernelChoice bestKernel() { return kernelSelection().kernel; }

KernelChoice usableKernel(KernelChoice choice) {
  // Reference counts as proven, so an explicit request for it is kept and not replaced by a faster
  // kernel.
  if (choice == KernelChoice::Best || kernelStatus(choice) != KernelStatus::Proven) {
    return bestKernel();
  }
  return choice;
}

std::string kernelSelectionText(const KernelSelection& selection) {
  std::string text = kernelChoiceName(selection.kernel);
  for (int i = 0; i < selection.passedOverCount; ++i) {
    const KernelSelection::PassedOver& p = selection.passedOver[i];
    // The first entry opens the parenthesis; with none passed over the text is the bare name, such
    // as "avx512".
    text += i == 0 ? " (" : ", ";
    text += std::string(kernelChoiceName(p.kernel)) + " " + kernelStatusText(p.status);
  }
  if (selection.passedOverCount > 0) text += ")";
  return text;
}

const char* kernelChoiceName(KernelChoice choice) {
  switch (choice) {
    case KernelChoice::Best:
      return "best";
    case KernelChoice::Reference:
      return "reference";
    case KernelChoice::Sse2:
      return "sse2";
    case KernelChoice::Avx2:
      return "avx2";
    case KernelChoice::Avx512:
      return "avx512";
  }
  return "unknown";
}

const char* kernelStatusText(KernelStatus status) {
  switch (status) {
    case KernelStatus::NotBuilt:
      return "not built";
    case KernelStatus::NotRunnable:
      return "not runnable here";
    case KernelStatus::FailedCheck:
      return "failed its known-answer check";
    case KernelStatus::Proven:
      return "proven";
  }
  // Reached only by a value outside the enumerators.
  return "unknown";
}

}  // namespace tarnwick::dsp::kernels
