#pragma once
// Our own effect as its core defines it: what the VST 2.4 plug-in built from
// that core must answer. The expected values come from the core linked in
// here, not from what the plug-in happens to say, so a fault in the adapter
// between them shows. Each check adds what it finds to a list of faults.

#include <cstdint>
#include <string>
#include <vector>

#include "core/parameter_set.h"
#include "vst2/aeffect.h"

namespace tarnwick::validator::vst2::own {

using Faults = std::vector<std::string>;

// The names, and the counts of the record.
void checkIdentity(const vst::AEffect& effect, const std::string& name, const std::string& vendor,
                   const std::string& product, Faults& faults);
// A fresh instance's parameter: its name, label, value and display.
void checkFreshParameter(int32_t index, const std::string& name, const std::string& label,
                         float value, const std::string& display, Faults& faults);
void checkDisplay(int32_t index, float value, const std::string& display, Faults& faults);
// The program name of a fresh instance, and after a rename to sent.
void checkProgramNames(const std::string& initial, const std::string& sent,
                       const std::string& renamed, Faults& faults);

// The core's parameters, put through what a check does to the plug-in: the
// values it reads back and the state it saves must be the same.
class Model {
 public:
  void set(int32_t index, float value) { parameters_.set(index, value); }
  float get(int32_t index) const { return parameters_.get(index); }
  void restore(const std::vector<uint8_t>& block);
  std::vector<uint8_t> state() const;

 private:
  core::ParameterSet parameters_;
};

}  // namespace tarnwick::validator::vst2::own
