// Writes the bundle's Contents/Resources/moduleinfo.json from the class table
// and the effect's identity, so that hosts that read the file instead of
// loading the module learn what the factory would tell them.
//
//   tarnwick_vst3_moduleinfo OUTPUT_FILE
//
// The file is written beside its place and moved there whole, so a failed
// run leaves no half-written file behind.

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "class_table.h"
#include "core/identity.h"

namespace {

using namespace tarnwick;
using Json = nlohmann::ordered_json;

Json subCategories(std::string_view joined) {
  Json list = Json::array();
  const std::string_view separator = V3_SUBCATEGORY_SEPARATOR;
  while (!joined.empty()) {
    const size_t end = joined.find(separator);
    list.push_back(std::string(joined.substr(0, end)));
    if (end == std::string_view::npos) break;
    joined.remove_prefix(end + separator.size());
  }
  return list;
}

Json moduleInfo() {
  const std::string version = core::kVersionText;
  Json classes = Json::array();
  for (const vst3::ClassEntry& entry : vst3::kClasses) {
    classes.push_back({
        {"CID", entry.classIdText},
        {"Category", entry.category},
        {"Name", entry.name},
        {"Vendor", core::kVendorName},
        {"Version", version},
        {"SDKVersion", V3_SDK_VERSION_STRING},
        {"Sub Categories", subCategories(entry.subCategories)},
        {"Class Flags", entry.classFlags},
        {"Cardinality", vst3::kCardinality},
        {"Snapshots", Json::array()},
    });
  }
  return {
      {"Name", core::kEffectName},
      {"Version", version},
      {"Factory Info",
       {
           {"Vendor", core::kVendorName},
           {"URL", core::kUrl},
           {"E-Mail", vst3::kEmail},
           {"Flags",
            {
                {"Unicode", (vst3::kFactoryFlags & V3_FACTORY_UNICODE) != 0},
                {"Classes Discardable",
                 (vst3::kFactoryFlags & V3_FACTORY_CLASSES_DISCARDABLE) != 0},
                {"Component Non Discardable",
                 (vst3::kFactoryFlags & V3_FACTORY_COMPONENT_NON_DISCARDABLE) != 0},
            }},
       }},
      {"Compatibility", Json::array()},
      {"Classes", classes},
  };
}

bool writeWhole(const std::string& path, const std::string& text) {
  const std::string partial = path + ".partial";
  std::ofstream file(partial, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file || std::rename(partial.c_str(), path.c_str()) != 0) {
    std::remove(partial.c_str());
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
    return 2;
  }
  return writeWhole(argv[1], moduleInfo().dump(2) + "\n") ? 0 : 1;
}
