#pragma once
// A manifest: one job a line, each a JSON object naming its input and output
// and the settings it has of its own, which replace or add to the command
// line's for that job alone:
//
//   {"in": "a.wav", "out": "a-bright.flac", "set": {"drive": 0.8},
//    "automate": ["drive=0.9@1.5s"], "preset": "warm.fxp", "tail": "auto",
//    "plugin": "other.so"}
//
// in, out, preset and plugin are relative to the manifest's folder (out to
// the output folder when one is given). Lines that are empty or hold only
// white space are no jobs; the others are numbered from 0 in their order,
// and that number is what a journal, a shard and a report know a job by.

#include <cstddef>
#include <string>
#include <vector>

#include "render/file_render.h"

namespace tarnwick::render {

// The longest line a manifest may have, in bytes (its line end left out):
// a job is a few hundred bytes; what is far longer is no manifest.
inline constexpr size_t kMaxManifestLineBytes = 1 << 20;

// A line that is a job, as the file holds it.
struct ManifestLine {
  size_t number = 0;  // the file's line, from 1
  std::string text;   // without its line end
};

// The job lines of the file at path, read with the bound above and checked
// to be UTF-8. Throws a usage RenderError naming the file and the line.
std::vector<ManifestLine> readManifestLines(const std::string& path);

struct ManifestJob {
  size_t number = 0;  // from 0, in the manifest's order
  ManifestLine line;
  FileJob job;  // with its settings: the command line's with the line's on top
};

// The jobs of a manifest, every line checked before anything is rendered:
// its JSON, its fields and their types, its tail and automation's forms,
// that no two jobs write one output and that no output is an input, a
// preset, a plug-in's file or the manifest. base holds the command line's
// settings; outputFolder is -o's (empty for none). Throws a usage
// RenderError naming the manifest and the line; makes nothing.
std::vector<ManifestJob> loadManifest(const std::string& path, const RenderSettings& base,
                                      const std::string& outputFolder);

// That every job's --set and --automate names are the parameters of its
// plug-in, each distinct plug-in made once (the command line's as its
// settings' openInstance makes it, a line's own from its file; in a child
// process of its own when isolated, so that one that crashes as it loads
// costs no more than a message, and one that takes longer than loadSeconds
// is stopped; 0: no limit). Throws a RenderError: usage naming the manifest and the line for a
// name, not usage for a plug-in that does not load.
void checkManifestParameters(const std::string& path, const std::vector<ManifestJob>& jobs,
                             bool isolated, double loadSeconds = 0);

// The folders the outputs go into, made where missing, once the manifest
// has been checked. Throws a RenderError for one that cannot be made.
void makeOutputFolders(const std::vector<ManifestJob>& jobs);

}  // namespace tarnwick::render
