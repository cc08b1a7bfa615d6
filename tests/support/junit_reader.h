#pragma once
// A JUnit XML file as an XML parser reads it (python3's xml.etree; Linux
// only): the root's and every test suite's attributes, properties and test
// cases, each case's attributes, failure, error, skipped and system-out, as
// JSON.
// A file the parser refuses gives null and the parser's complaint in error.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

namespace tarnwick::testing {

inline nlohmann::json junitAsRead(const std::filesystem::path& xml, std::string& error) {
  static const char kScript[] = R"(import json, sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
def element(e):
    return None if e is None else {"attributes": e.attrib, "text": e.text}
suites = []
for s in root.iter("testsuite"):
    cases = [{"attributes": c.attrib, "failure": element(c.find("failure")), "error": element(c.find("error")), "skipped": element(c.find("skipped")),
              "out": element(c.find("system-out"))} for c in s.iter("testcase")]
    properties = {p.get("name"): p.get("value") for p in s.iter("property")}
    suites.append({"attributes": s.attrib, "properties": properties, "cases": cases})
json.dump({"root": root.tag, "attributes": root.attrib, "suites": suites}, sys.stdout)
)";
  const std::filesystem::path script = xml.string() + ".read.py", out = xml.string() + ".read.json",
                              err = xml.string() + ".read.err";
  std::ofstream(script) << kScript;
  const std::string command = "python3 '" + script.string() + "' '" + xml.string() + "' >'" +
                              out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  auto slurp = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string text = slurp(out);
  error = slurp(err);
  for (const auto& each : {script, out, err}) std::filesystem::remove(each);
  if (status != 0) return nullptr;
  return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace tarnwick::testing
