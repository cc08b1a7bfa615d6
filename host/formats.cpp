/*
 * Finds which format a path belongs to by walking the table of rows in order: first by the path's
 * form, then by loading the module and looking for an entry symbol it exports. Opening passes the
 * module loaded for that look on to the row, while asking for the format alone uses it just for
 * the look. A path nothing recognises falls to the last row when only its format is asked for, but
 * is an error when it is to be opened.
 */
#include "host/formats.h"

namespace tarnwick::host {
namespace {

// The row, if any, whose entry the loaded module exports.
const HostedFormat* exportingFormat(void* module) {
  for (const HostedFormat* row : hostedFormats())
    for (const char* const* name = row->entrySymbols; name && *name; ++name)
      if (moduleSymbol(module, *name)) return row;
  return nullptr;
}

const HostedFormat* claimingFormat(const std::string& path) {
  for (const HostedFormat* row : hostedFormats())
    if (row->claims && row->claims(path)) return row;
  return nullptr;
}

// "a VST3 factory (GetPluginFactory), a CLAP entry (clap_entry) nor a VST 2.4
// entry point (VSTPluginMain or main)", from the rows that have entries.
std::string entriesText() {
  std::vector<std::string> entries;
  for (const HostedFormat* row : hostedFormats()) {
    if (!row->entrySymbols || !*row->entrySymbols) continue;
    std::string names;
    for (const char* const* name = row->entrySymbols; *name; ++name)
      names += (names.empty() ? "" : " or ") + std::string(*name);
    entries.push_back(std::string(row->entryWhat) + " (" + names + ")");
  }
  // One entry reads as plain "no A"; three read as "neither A, B nor C", the last being where i +
  // 1 equals the size.
  if (entries.size() == 1) return "no " + entries.front();
  std::string text = "neither ";
  for (size_t i = 0; i < entries.size(); ++i)
    text += (i == 0 ? "" : i + 1 == entries.size() ? " nor " : ", ") + entries[i];
  return text;
}

}  // namespace

const HostedFormat* hostedFormat(PluginFormat format) {
  for (const HostedFormat* row : hostedFormats())
    if (row->format == format) return row;
  return nullptr;
}

const HostedFormat& formatOf(const std::string& path) {
  if (const HostedFormat* row = claimingFormat(path)) return *row;
  // The reason a load fails is dropped, since the fallback row is the answer then too.
  std::string ignored;
  const ModuleHandle module(openModule(path, ignored));
  if (module)
    if (const HostedFormat* row = exportingFormat(module.get())) return *row;
  return fallbackFormat();
}

// Needs a table of at least one row, as back() of an empty vector is undefined.
const HostedFormat& fallbackFormat() { return *hostedFormats().back(); }

std::unique_ptr<Plugin> openPlugin(const std::string& path, std::string& error) {
  // The empty handle tells the row that nothing has been loaded yet.
  if (const HostedFormat* row = claimingFormat(path)) return row->open(path, {}, error);
  ModuleHandle module(openModule(path, error));
  if (!module) return nullptr;
  if (const HostedFormat* row = exportingFormat(module.get()))
    return row->open(path, std::move(module), error);
  error = "not a plug-in: " + path + " exports " + entriesText();
  return nullptr;
}

std::vector<std::string> pluginFiles(const std::string& path) {
  std::vector<std::string> files{path};
  // Nothing is loaded here, so a plug-in known only by its exports lists just its own path.
  if (const HostedFormat* row = claimingFormat(path); row && row->addFiles)
    row->addFiles(path, files);
  return files;
}

}  // namespace tarnwick::host
