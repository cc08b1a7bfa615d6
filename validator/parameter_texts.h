#pragma once
// The text round trip of a parameter, in every format: the text a plug-in
// shows for each of a spread of values must read back as a value in the
// parameter's range whose text is the same.

#include <functional>
#include <string>
#include <vector>

#include "validator/random.h"

namespace tarnwick::validator {

// A spread of fractions of a range, the ends included, and a few at random.
std::vector<double> fractionSpread(Random& random);

struct ParameterTexts {
  std::function<bool(double value, std::string& text)> show;
  std::function<bool(const std::string& text, double& value)> read;
  double min = 0, max = 1;
  // Our own effect's parameter, whose texts its core defines.
  bool effects = false;
};

struct TextTrips {
  int roundTrips = 0;     // texts that read back to the same text
  bool readsAny = false;  // whether any text read back at all
};

// The round trip of the parameter called which at each fraction of its
// range; the faults found are added to faults.
TextTrips textRoundTrips(const std::string& which, const ParameterTexts& parameter,
                         const std::vector<double>& fractions, std::vector<std::string>& faults);

}  // namespace tarnwick::validator
