// Writes the bundle's two Turtle files from the parameter table and the
// effect's identity, so that the names, symbols and order hosts read are the
// ones the plug-in is built from.
//
//   tarnwick_lv2_turtle OUTPUT_DIR BINARY_FILE_NAME
//
// Fails, and so fails the build, if a derived port symbol is not a valid or
// unique LV2 symbol.

#include <array>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/identity.h"
#include "core/parameter_table.h"
#include "lv2_ports.h"
#include "lv2_version.h"

namespace {

using namespace tarnwick;

struct AudioPort {
  uint32_t index;
  bool isInput;
  const char* symbol;
  const char* name;
};

constexpr std::array<AudioPort, 4> kAudioPorts = {{
    {lv2::kInputLeftPort, true, "in_left", "Left In"},
    {lv2::kInputRightPort, true, "in_right", "Right In"},
    {lv2::kOutputLeftPort, false, "out_left", "Left Out"},
    {lv2::kOutputRightPort, false, "out_right", "Right Out"},
}};

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// The shortest text that reads back as the same float, always with a point
// so Turtle takes it as a decimal rather than an integer.
std::string decimal(float value) {
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string text(buffer.data(), result.ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

bool isValidSymbol(const std::string& symbol) {
  if (symbol.empty() || (symbol[0] >= '0' && symbol[0] <= '9')) return false;
  for (char c : symbol) {
    const bool ok =
        c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

const char kManifestPrefixes[] =
    "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";
const char kDescriptionPrefixes[] =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n\n";

std::string manifest(const std::string& binaryFile) {
  std::ostringstream out;
  out << kManifestPrefixes;
  out << '<' << core::kLv2Uri << ">\n"
      << "    a lv2:Plugin ;\n"
      << "    lv2:binary <" << binaryFile
      << "> ;\n"
      // In the manifest, so a host that finds several copies can take the
      // newest without loading them.
      << "    lv2:minorVersion " << lv2::kLv2Version.minor << " ;\n"
      << "    lv2:microVersion " << lv2::kLv2Version.micro << " ;\n"
      << "    rdfs:seeAlso <tarnwick.ttl> .\n";
  return out.str();
}

bool description(std::string& text) {
  std::ostringstream out;
  out << kDescriptionPrefixes;
  // lv2:Plugin alone is the class of a general effect; the core's subclasses
  // all name a narrower kind. Being a doap:Project too is what lets the
  // plug-in carry its name and maintainer.
  out << '<' << core::kLv2Uri << ">\n"
      << "    a lv2:Plugin , doap:Project ;\n"
      << "    doap:name " << quoted(core::kEffectName) << " ;\n"
      << "    doap:maintainer [\n"
      << "        foaf:name " << quoted(core::kVendorName) << "\n"
      << "    ] ;\n"
      << "    lv2:optionalFeature lv2:hardRTCapable ;\n"
      << "    lv2:port ";

  std::set<std::string> symbols;
  bool first = true;
  auto beginPort = [&] {
    out << (first ? "[\n" : " , [\n");
    first = false;
  };

  for (const AudioPort& port : kAudioPorts) {
    beginPort();
    symbols.insert(port.symbol);
    out << "        a lv2:AudioPort , " << (port.isInput ? "lv2:InputPort" : "lv2:OutputPort")
        << " ;\n"
        << "        lv2:index " << port.index << " ;\n"
        << "        lv2:symbol " << quoted(port.symbol) << " ;\n"
        << "        lv2:name " << quoted(port.name) << "\n"
        << "    ]";
  }

  for (int i = 0; i < core::kParameterCount; ++i) {
    const std::string name(core::kParameterTable[i].name);
    const std::string symbol = lv2::controlSymbol(name);
    if (!isValidSymbol(symbol) || !symbols.insert(symbol).second) {
      std::fprintf(stderr, "parameter %d (%s) gives the port symbol \"%s\", which is %s\n", i,
                   name.c_str(), symbol.c_str(), isValidSymbol(symbol) ? "taken" : "not valid");
      return false;
    }
    beginPort();
    out << "        a lv2:ControlPort , lv2:InputPort ;\n"
        << "        lv2:index " << lv2::controlPort(i) << " ;\n"
        << "        lv2:symbol " << quoted(symbol) << " ;\n"
        << "        lv2:name " << quoted(name) << " ;\n"
        << "        lv2:default " << decimal(core::kDefaultValue) << " ;\n"
        << "        lv2:minimum " << decimal(core::kMinimumValue) << " ;\n"
        << "        lv2:maximum " << decimal(core::kMaximumValue) << "\n"
        << "    ]";
  }
  out << " .\n";
  text = out.str();
  return true;
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR BINARY_FILE_NAME\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::string plugin;
  if (!description(plugin)) return 1;
  if (!writeFile(dir + "/manifest.ttl", manifest(argv[2]))) return 1;
  if (!writeFile(dir + "/tarnwick.ttl", plugin)) return 1;
  return 0;
}
