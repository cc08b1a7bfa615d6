#pragma once
// The test program replaces the global allocation functions to count every
// allocation made through them, the loaded module's included (its calls
// resolve to the program's exported ones).

namespace tarnwick::testing {

long allocationCount();

}  // namespace tarnwick::testing
