/*
 * One plus float epsilon, about 1.00000012, as a double.
 */
#include "validator/own_effect.h"

#include <limits>

namespace tarnwick::validator::own {

double outputBound() { return 1.0 + std::numeric_limits<float>::epsilon(); }

}  // namespace tarnwick::validator::own
