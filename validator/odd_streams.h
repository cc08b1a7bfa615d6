#pragma once
// The streams a plug-in's state restore must survive, in every format whose
// host streams are ByteStreams: a byte per read, streams that end early and
// streams that fail. The format restores; this judges what came of it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/byte_stream.h"
#include "validator/check.h"

namespace tarnwick::validator {

// What a restore into a fresh instance came to.
struct Restore {
  bool taken = false;
  std::string answer;          // the plug-in's answer, in the report's words
  std::vector<uint8_t> after;  // the state it saves afterwards
};

// Restores from a stream of the format with the bytes and faults of the
// stream given, into a fresh instance.
using RestoreFrom = std::function<Restore(const host::ByteStream& stream)>;

// saved is a state of random settings, fresh a fresh instance's; our own
// effect (ownPlugin) must also refuse every stream that is not a whole state
// and leave the state as it was.
Outcome oddStreams(const std::vector<uint8_t>& saved, const std::vector<uint8_t>& fresh,
                   bool ownPlugin, const RestoreFrom& restore);

}  // namespace tarnwick::validator
