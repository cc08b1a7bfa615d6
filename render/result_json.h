#pragma once
// render's document (--json): the plug-in as the first file's instance was
// set up, the settings every file shared, and each file's figures.

#include <optional>
#include <string>
#include <vector>

#include "render/file_render.h"
#include "render/file_result.h"
#include "report/document.h"
#include "report/plugin_facts.h"

namespace tarnwick::render {

// The file's object: its names, whether it was written and why not, its
// length, rate and format, the times, the levels and loudness of IN and
// OUT, and OUT against each target.
report::Json fileJson(const FileResult& result);

// One stream's loudness and peaks, as IN's and OUT's are given in a file's
// object.
report::Json loudnessJson(const analysis::LoudnessFigures& figures);

// The file's result as the documents give it: "rendered", "failed",
// "crashed" or "timed-out".
const char* resultKey(const FileResult& result);

// The whole document. plugin is absent when no instance was made (every file
// failed before that); the document then names the plug-in by its path only.
report::Json renderJson(const std::string& tool, const std::optional<report::PluginFacts>& plugin,
                        const RenderSettings& settings, const std::vector<FileResult>& results);
// The same with the plug-in's object as made elsewhere (by a child process
// that rendered a file), or absent.
report::Json renderJson(const std::string& tool, const std::optional<report::Json>& plugin,
                        const RenderSettings& settings, const std::vector<FileResult>& results);

// The results as JUnit XML: one test suite named after the plug-in's path,
// one test case per file named after its input; a file that failed is a
// failure, one that crashed or timed out an error, each with its reason as
// the message and its result key as the type; a file's messages are its
// output.
std::string renderJunit(const std::string& tool, const RenderSettings& settings,
                        const std::vector<FileResult>& results);

}  // namespace tarnwick::render
