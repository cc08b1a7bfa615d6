#pragma once
// Program preset files (.fxp): one program of a plug-in, either as an opaque
// state block ('FPCh') or as a list of parameter values ('FxCk'). All header
// fields are big-endian 32-bit values:
//
//   'CcnK'  byte count of the rest of the file  'FPCh' or 'FxCk'
//   format version  plug-in identifier  plug-in version  parameter count
//   28-byte program name
//   'FPCh': block size, then the block     'FxCk': one big-endian float per parameter

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::host::fxp {

inline constexpr size_t kProgramNameBytes = 28;
// Header bytes before the block size or the first parameter value.
inline constexpr size_t kHeaderBytes = 7 * 4 + kProgramNameBytes;

struct Program {
  int32_t pluginId = 0;
  int32_t pluginVersion = 0;
  int32_t numParams = 0;
  std::string name;    // at most 27 characters are stored
  bool opaque = true;  // a state block rather than parameter values
  std::vector<uint8_t> chunk;
  std::vector<float> params;
};

// The most bytes a state block, or a list of parameter values, may take:
// the most the 32-bit size fields hold as read() takes them.
inline constexpr size_t kMostBlockBytes = 0x7FFFFFFF;
// "WHAT is more than ... bytes, the most a preset file holds", for a
// program that cannot be saved.
std::string tooLarge(const std::string& what);

// The file's bytes; a program of more than kMostBlockBytes is for the caller
// to refuse (see tooLarge), and is written empty.
std::vector<uint8_t> write(const Program& program);

// Parses a program file. Returns false with a reason in error for anything that
// is not a complete program file: another kind of file, a bank, a truncated file.
bool read(const std::vector<uint8_t>& bytes, Program& program, std::string& error);

// Refuses a program made for another plug-in (error says whose it is).
bool checkPlugin(const Program& program, int32_t pluginId, std::string& error);

}  // namespace tarnwick::host::fxp
