/*
 * Builds the effect: members first, the processor drawing from std::rand, then the initial program
 * name.
 */
#include "core/effect.h"

#include <cstdlib>

#include "core/identity.h"

namespace tarnwick::core {

namespace {
int drawFromCLibrary() { return std::rand(); }
}  // namespace

Effect::Effect() : processor_(&drawFromCLibrary) { currentProgramName.set(kInitialProgramName); }

}  // namespace tarnwick::core
