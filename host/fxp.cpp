/*
 * Turns a program into the bytes of a preset file and back, and compares the plug-in identifier it
 * carries with the one expected. Writing puts a fixed header first and then either a sized state
 * block or a list of floats, each number big-endian whatever the machine. Reading goes through the
 * same layout and checks the bytes present before it takes each part, so a bad size gives a reason
 * in error rather than a read past the end. The identifier is not checked while reading; the
 * caller does that afterwards with checkPlugin.
 */
#include "host/fxp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/four_char_code.h"

namespace tarnwick::host::fxp {
namespace {

constexpr int32_t kFileMagic = fourCharCode('C', 'c', 'n', 'K');
constexpr int32_t kOpaqueProgram = fourCharCode('F', 'P', 'C', 'h');
constexpr int32_t kParameterProgram = fourCharCode('F', 'x', 'C', 'k');
constexpr int32_t kOpaqueBank = fourCharCode('F', 'B', 'C', 'h');
constexpr int32_t kParameterBank = fourCharCode('F', 'x', 'B', 'k');
constexpr int32_t kFormatVersion = 1;

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

std::string idText(int32_t id) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(id));
  return "'" + fourCharText(id) + "' (" + hex + ")";
}

}  // namespace

std::string tooLarge(const std::string& what) {
  return what + " is more than " + std::to_string(kMostBlockBytes) +
         " bytes, the most a preset file (.fxp) holds";
}

std::vector<uint8_t> write(const Program& program) {
  std::vector<uint8_t> out;
  // Dividing the limit rather than multiplying the count cannot overflow: parameters take 4 bytes
  // each, so at most 0x7FFFFFFF / 4 = 536870911 of them fit.
  if ((program.opaque ? program.chunk.size() : program.params.size()) >
      kMostBlockBytes / (program.opaque ? 1 : 4))
    return out;
  size_t bodyBytes = program.opaque ? 4 + program.chunk.size() : 4 * program.params.size();
  out.reserve(kHeaderBytes + bodyBytes);
  put32(out, kFileMagic);
  // The count leaves out the magic and itself, 8 bytes. Ten parameters give 56 - 8 + 40 = 88 in a
  // file of 96 bytes.
  put32(out, static_cast<uint32_t>(kHeaderBytes - 8 + bodyBytes));
  put32(out, static_cast<uint32_t>(program.opaque ? kOpaqueProgram : kParameterProgram));
  put32(out, kFormatVersion);
  put32(out, static_cast<uint32_t>(program.pluginId));
  put32(out, static_cast<uint32_t>(program.pluginVersion));
  put32(out, static_cast<uint32_t>(program.opaque ? program.numParams
                                                  : static_cast<int32_t>(program.params.size())));
  // Zeroed first, so a short name is padded and one cut at 27 bytes still ends with a zero.
  uint8_t name[kProgramNameBytes] = {};
  std::memcpy(name, program.name.data(), std::min(program.name.size(), kProgramNameBytes - 1));
  out.insert(out.end(), name, name + kProgramNameBytes);
  if (program.opaque) {
    put32(out, static_cast<uint32_t>(program.chunk.size()));
    out.insert(out.end(), program.chunk.begin(), program.chunk.end());
  } else {
    for (float v : program.params) {
      uint32_t bits;
      // Copies the float's bits, so that put32 can order them as it does an integer.
      std::memcpy(&bits, &v, 4);
      put32(out, bits);
    }
  }
  return out;
}

bool read(const std::vector<uint8_t>& bytes, Program& program, std::string& error) {
  const size_t size = bytes.size();
  const uint8_t* p = bytes.data();
  // Twelve bytes cover the magic, the byte count and the type, which are all read before the full
  // header is checked for.
  if (size < 12 || static_cast<int32_t>(get32(p)) != kFileMagic) {
    error = "not a preset file (it does not start with 'CcnK')";
    return false;
  }
  const auto kind = static_cast<int32_t>(get32(p + 8));
  if (kind == kOpaqueBank || kind == kParameterBank) {
    error = "a bank file ('" + fourCharText(kind) + "'), not a program: give a .fxp program file";
    return false;
  }
  if (kind != kOpaqueProgram && kind != kParameterProgram) {
    error = "not a program preset: its type is '" + fourCharText(kind) +
            "', where 'FPCh' or 'FxCk' was expected";
    return false;
  }
  const uint32_t declared = get32(p + 4);
  auto truncated = [&](size_t needed) {
    error = "truncated: the program needs " + std::to_string(needed) + " bytes, the file has " +
            std::to_string(size);
    return false;
  };
  if (size < kHeaderBytes + (kind == kOpaqueProgram ? 4 : 0))
    return truncated(kHeaderBytes + (kind == kOpaqueProgram ? 4 : 0));
  // Added in 64 bits, as a count near 2^32 would wrap to a small number and pass. Bytes after the
  // declared end are allowed.
  if (uint64_t(declared) + 8 > size) return truncated(uint64_t(declared) + 8);

  const auto version = static_cast<int32_t>(get32(p + 12));
  if (version < 1 || version > 2) {
    error = "unsupported preset format version " + std::to_string(version);
    return false;
  }
  // Failures above leave the caller's program as it was; those below leave it partly filled.
  program = Program();
  program.pluginId = static_cast<int32_t>(get32(p + 16));
  program.pluginVersion = static_cast<int32_t>(get32(p + 20));
  program.numParams = static_cast<int32_t>(get32(p + 24));
  const char* name = reinterpret_cast<const char*>(p + 28);
  // A name that fills all 28 bytes has no ending zero, so the search for one is bounded.
  program.name.assign(name, strnlen(name, kProgramNameBytes));

  if (kind == kOpaqueProgram) {
    program.opaque = true;
    const uint32_t chunkSize = get32(p + kHeaderBytes);
    if (chunkSize > 0x7FFFFFFFu) {
      error = "corrupt: the state block size is " + std::to_string(chunkSize);
      return false;
    }
    // The state begins after the 56 header bytes and its 4-byte size, so a block of 100 bytes
    // needs a file of 160.
    const uint64_t needed = kHeaderBytes + 4 + uint64_t(chunkSize);
    if (needed > size) return truncated(static_cast<size_t>(needed));
    program.chunk.assign(p + kHeaderBytes + 4, p + needed);
  } else {
    program.opaque = false;
    // Refused before the count becomes unsigned, where a negative one would turn into a huge size.
    if (program.numParams < 0) {
      error = "corrupt: the parameter count is " + std::to_string(program.numParams);
      return false;
    }
    const uint64_t needed = kHeaderBytes + 4 * uint64_t(program.numParams);
    if (needed > size) return truncated(static_cast<size_t>(needed));
    program.params.resize(static_cast<size_t>(program.numParams));
    for (size_t i = 0; i < program.params.size(); ++i) {
      uint32_t bits = get32(p + kHeaderBytes + 4 * i);
      std::memcpy(&program.params[i], &bits, 4);
    }
  }
  return true;
}

bool checkPlugin(const Program& program, int32_t pluginId, std::string& error) {
  if (program.pluginId == pluginId) return true;
  error = "made for another plug-in: its identifier is " + idText(program.pluginId) +
          ", this plug-in's is " + idText(pluginId);
  return false;
}

}  // namespace tarnwick::host::fxp
