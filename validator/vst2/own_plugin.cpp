/*
 * Compares what a plug-in answered with the constants, parameter table and text functions of the
 * core linked in here, and appends a sentence to the caller's fault list for each mismatch. The
 * functions never stop at the first fault, so one call can report several. The model runs the
 * core's own parameter and state code beside the plug-in for comparison.
 */
#include "validator/vst2/own_plugin.h"

#include <cstdio>

#include "core/display_text.h"
#include "core/identity.h"
#include "core/parameter_table.h"
#include "core/state_block.h"
#include "platform/decimal_text.h"

namespace tarnwick::validator::vst2::own {
namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Enough digits to tell any two floats apart.
std::string valueText(float value) { return platform::generalText(value, 9); }

// A mismatch is recorded and control returns as usual; callers can go on to the next comparison.
void expect(const std::string& what, const std::string& seen, std::string_view expected,
            Faults& faults) {
  if (seen != expected)
    faults.push_back(what + " " + quoted(seen) + " where the effect's is " +
                     quoted(std::string(expected)));
}

void expectCount(const char* what, int32_t seen, int expected, Faults& faults) {
  if (seen != expected)
    faults.push_back(std::to_string(seen) + " " + what + " where the effect has " +
                     std::to_string(expected));
}

}  // namespace

void checkIdentity(const vst::AEffect& effect, const std::string& name, const std::string& vendor,
                   const std::string& product, Faults& faults) {
  expect("effect name", name, core::kEffectName, faults);
  expect("vendor", vendor, core::kVendorName, faults);
  expect("product", product, core::kProductName, faults);
  expectCount("parameters", effect.numParams, core::kParameterCount, faults);
  expectCount("inputs", effect.numInputs, core::kInputCount, faults);
  expectCount("outputs", effect.numOutputs, core::kOutputCount, faults);
}

void checkFreshParameter(int32_t index, const std::string& name, const std::string& label,
                         float value, const std::string& display, Faults& faults) {
  // An index the core's table does not have is passed over without a fault. This guard must stay
  // ahead of the table access below; a wrong parameter count is reported by checkIdentity instead.
  if (!core::isParameterIndex(index)) return;
  const core::ParameterInfo& info = core::kParameterTable[static_cast<size_t>(index)];
  const std::string which = "parameter " + std::to_string(index);
  expect(which + " name", name, info.name, faults);
  expect(which + " label", label, info.label, faults);
  // An exact comparison is meant: a fresh instance has had no arithmetic done on its value, so no
  // tolerance is due.
  if (value != core::kDefaultValue)
    faults.push_back(which + " starts at " + valueText(value) + " where the effect's default is " +
                     valueText(core::kDefaultValue));
  checkDisplay(index, value, display, faults);
}

// The expected text is worked out from the value the caller passes, so that must be the value the
// plug-in was showing when it gave the display text.
void checkDisplay(int32_t index, float value, const std::string& display, Faults& faults) {
  expect("parameter " + std::to_string(index) + " display at " + valueText(value), display,
         core::displayText(value).view(), faults);
}

void checkProgramNames(const std::string& initial, const std::string& sent,
                       const std::string& renamed, Faults& faults) {
  expect("program name", initial, core::kInitialProgramName, faults);
  // A long name is expected to be cut to kVstMaxProgNameLen characters, not refused; substr leaves
  // a shorter one whole.
  expect("program name after a rename", renamed, sent.substr(0, vst::kVstMaxProgNameLen), faults);
}

// Goes through the core's own restore, so the model treats a damaged or short block by the same
// rules as the core, and the caller can compare what the parameters hold afterwards.
void Model::restore(const std::vector<uint8_t>& block) {
  core::restoreState(parameters_, block.data(), block.size());
}

std::vector<uint8_t> Model::state() const {
  core::StateBlock block;
  core::saveState(parameters_, block);
  return std::vector<uint8_t>(block.begin(), block.end());
}

}  // namespace tarnwick::validator::vst2::own
