#pragma once
// A batch in which each file is rendered by a child process of its own, which
// loads its own instance (the C library's generator reset just before, as in
// renderBatch), reads IN and writes OUT's temporary file itself: only the job,
// its progress (through memory both processes see) and its FileResult pass
// between the processes, never the audio. A child the plug-in crashes, or
// one that outlives a time limit, costs that file alone: it is reported as
// such, with the frames rendered by then, what it left is removed, and the
// batch goes on with a fresh child.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "render/batch.h"
#include "host/plugin.h"
#include "report/document.h"

namespace tarnwick::render {

struct IsolationLimits {
  double loadSeconds = host::kDefaultLoadTimeoutSeconds;  // loading and setting up; 0: no limit
  double renderSeconds = 0.0;                             // rendering and finishing; 0: no limit
};

// On Windows the child is this program started again with its command line
// and this option, whose value names the file (its place in the jobs) and
// the child's handles.
inline constexpr char kIsolatedChildOption[] = "--isolated-file";

// Renders every job, up to workers children at once, and returns the results
// in the order of the jobs, as renderBatch does. A fault that every file
// would meet stops the batch as there. With plugin given, it gets the
// plug-in's object for a document (report::pluginJson) from the first child
// that set one up.
std::vector<FileResult> renderIsolated(const std::vector<FileJob>& jobs,
                                       const RenderSettings& settings, int workers,
                                       const IsolationLimits& limits, BatchListener& listener,
                                       std::optional<report::Json>* plugin = nullptr);

// In a child started with kIsolatedChildOption (Windows): renders job as a
// forked child would and reports to the parent; returns the exit status.
// False from openIsolatedChild for a value that is not the option's.
bool openIsolatedChild(const std::string& value, size_t& jobIndex, bool& describePlugin,
                       platform::ChildLink& link);
int runIsolatedChild(const FileJob& job, const RenderSettings& settings,
                     const platform::ChildLink& link, bool describePlugin);

}  // namespace tarnwick::render
