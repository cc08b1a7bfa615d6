#pragma once
// How many processors this process may run on: its affinity mask where the
// system has one (Linux), else the machine's count; at least 1.

namespace tarnwick::platform {

int availableProcessors();

}  // namespace tarnwick::platform
