/*
 * Checks that a parameter's texts survive being read back. fractionSpread picks the places in the
 * range, and textRoundTrips goes from value to text, to a parsed value and to text again at each
 * of them. A missing text or a broken trip ends the parameter's test, so one defect isn't repeated
 * for every fraction.
 */
#include "validator/parameter_texts.h"

#include "core/display_text.h"
#include "validator/supervisor.h"
#include "validator/words.h"

namespace tarnwick::validator {

std::vector<double> fractionSpread(Random& random) {
  std::vector<double> fractions = {0.0, 1e-9, 0.1, 0.25,       0.3333333333,
                                   0.5, 0.75, 0.9, 1.0 - 1e-9, 1.0};
  for (int i = 0; i < 6; ++i) fractions.push_back(random.uniform());
  return fractions;
}

TextTrips textRoundTrips(const std::string& which, const ParameterTexts& parameter,
                         const std::vector<double>& fractions, std::vector<std::string>& faults) {
  TextTrips trips;
  const std::string range = number(parameter.min) + " to " + number(parameter.max);
  for (double fraction : fractions) {
    // Scales the fraction to the range: from -60 to 0, a fraction of 0.25 gives -45.
    const double v = parameter.min + fraction * (parameter.max - parameter.min);
    step(which + " text at " + number(v));
    std::string shown;
    if (!parameter.show(v, shown)) {
      faults.push_back(which + " gives no text for " + number(v));
      break;
    }
    if (parameter.effects && shown != core::displayText(static_cast<float>(v)).view())
      faults.push_back(which + " shows " + number(v) + " as \"" + shown +
                       "\" where the effect shows \"" +
                       std::string(core::displayText(static_cast<float>(v)).view()) + "\"");
    // Starts outside the range, so a read that claims success without setting a value fails the
    // range test below.
    double parsed = parameter.min - 1;
    // A text that can't be read is no fault here; it only leaves readsAny unset.
    if (!parameter.read(shown, parsed)) continue;
    trips.readsAny = true;
    if (!(parsed >= parameter.min && parsed <= parameter.max)) {
      faults.push_back(which + " reads its text \"" + shown + "\" as " + number(parsed) +
                       ", outside " + range);
      break;
    }
    std::string again;
    // Compares texts, not values, since a text may round: 0.3333 shown as "0.33" may read back as
    // 0.33, as long as that shows "0.33" too.
    if (!parameter.show(parsed, again) || again != shown) {
      faults.push_back(which + " shows " + number(v) + " as \"" + shown + "\", reads that as " +
                       number(parsed) + " and shows that as \"" + again + "\"");
      break;
    }
    ++trips.roundTrips;
  }
  return trips;
}

}  // namespace tarnwick::validator
