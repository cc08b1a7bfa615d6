#pragma once
// One audio file through one plug-in instance, streamed in blocks: IN is read
// a block at a time, each block goes through the plug-in and out to OUT, and
// OUT appears only when the whole file has been written (see
// files/output_file.h). The work is split in three, so that a batch can make
// and tear down every instance on one thread while the rendering runs on
// others: setUp and finish on the thread that makes instances, render on any.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/audio_file.h"
#include "files/output_file.h"
#include "host/parameter_lookup.h"
#include "host/plugin.h"
#include "render/file_result.h"
#include "render/tail.h"

namespace tarnwick::render {

// What every file of a render is given.
struct RenderSettings {
  std::string pluginPath;
  // Makes the file's instance in place of host::openPlugin(pluginPath), which
  // still names it in messages: null, with the reason, when it cannot. It
  // must reset the C library's generator (srand(1)) just before making the
  // instance, as openPlugin does. Empty: openPlugin(pluginPath).
  std::function<std::unique_ptr<host::Plugin>(std::string& error)> openInstance;
  std::vector<std::string> settings;    // NAME=VALUE, applied on top of the preset
  std::vector<std::string> automation;  // NAME=VALUE@TIME, TIME in frames or seconds ("1.5s")
  std::string preset;                   // an FXP file loaded first; empty for none
  int32_t block = 512;                  // frames per processing call
  bool doublePrecision = false;
  bool mono = false;                  // OUT gets one channel, the mean of the plug-in's two
  files::OutputRequest outputFormat;  // --format and --bits; each file's own format otherwise
  analysis::LoudnessTargets targets;  // what OUT's loudness is checked against
  // False: neither IN's nor OUT's loudness and peaks are measured (targets
  // cannot then be checked), and with noteUnmeasured a note says so
  // (--no-loudness; without it for a render that shows no figures).
  bool measureLoudness = true;
  bool noteUnmeasured = true;
  // The meters on a thread of their own, for a render with a core to spare
  // (render/loudness_observer.h); the figures are the same.
  bool meterOnSecondThread = false;
  // Called with each file's instance once it is set up (settings and preset
  // applied), on the thread that makes the instances; empty for none.
  std::function<void(host::Plugin&)> inspectInstance;
  TailRequest tail;  // what follows IN's end in OUT
  // Further measurements of every file, each made afresh per file.
  std::vector<ObserverMaker> observers;
  // OUT brought to a loudness by one gain (--normalize-lufs, --album).
  NormalizeRequest normalize;
};

// One file to render.
struct FileJob {
  std::string input, output;
  std::string savePreset;   // where the program goes after a successful render; empty for nowhere
  bool intoFolder = false;  // one of a batch into a folder: the output is to be a file
  // This file's own settings (a manifest's line), in place of the batch's;
  // null for the batch's.
  std::shared_ptr<const RenderSettings> settings = nullptr;
  // Where a child process started again (Windows) finds this job among
  // those its command line makes, when that is not its place in the batch.
  std::optional<size_t> relaunchIndex = std::nullopt;
};

// An instance of the plug-in settings name, made as their openInstance
// makes it (host::openPlugin(pluginPath) without one): null, with the reason,
// when it cannot be made.
std::unique_ptr<host::Plugin> makeInstance(const RenderSettings& settings, std::string& error);

// What job is rendered with: its own settings, else the batch's.
inline const RenderSettings& settingsFor(const FileJob& job, const RenderSettings& batch) {
  return job.settings ? *job.settings : batch;
}

// A fault no file of the render can get past: a setting that names no
// parameter, a preset that does not load, a plug-in that will not load or
// cannot process as asked. usage tells the command line's faults (the tool's
// exit status 2) from the others.
struct RenderError : std::runtime_error {
  RenderError(const std::string& what, bool usage) : std::runtime_error(what), usage(usage) {}
  bool usage;
};

class FileRender {
 public:
  explicit FileRender(FileJob job);
  ~FileRender();
  FileRender(const FileRender&) = delete;
  FileRender& operator=(const FileRender&) = delete;

  // Opens IN, looks at OUT, makes the plug-in's instance (the C library's
  // generator reset just before) and readies it; true if the file can be
  // rendered. A fault of this file alone goes into result(); one that every
  // file would meet is thrown as a RenderError.
  bool setUp(const RenderSettings& settings);
  // The frames of the whole file through the plug-in, adding each block's
  // frames to framesDone. A failure goes into result().
  void render(std::atomic<int64_t>& framesDone);
  // Stops and releases the instance and, if everything succeeded, puts OUT
  // (and the preset) in place.
  void finish();

  // In an album, render() measures the plug-in's output and stops there:
  // true until applyGain has written OUT with the album's gain.
  bool awaitingGain() const;
  // What the plug-in's output measured, while awaitingGain().
  const UnscaledFigures& unscaledFigures() const;
  // Stops and releases the instance of a file awaiting its gain, on the
  // thread that made it.
  void releaseInstance();
  // Writes OUT from the measured output with gain, as render() would have
  // written it; album tells the result about the album.
  void applyGain(const GainDecision& gain, const Normalization& album);

  const FileResult& result() const { return result_; }

 private:
  struct Setup;
  template <typename Sample>
  void renderFrames(std::atomic<int64_t>& framesDone);
  void fail(const std::string& error, bool usage = false);
  void measureUnscaled();
  void writeScaled(const GainDecision& gain);
  void writeAlbumGain(const GainDecision& gain, const Normalization& album);
  void completeOutput();

  FileJob job_;
  FileResult result_;
  std::unique_ptr<Setup> setup_;
};

// That settings' --set and --automate texts have their forms and name
// parameters of p; throws the usage RenderError a render of them would.
void checkSettings(host::Plugin& p, const RenderSettings& settings);

// The frames a file holds as its header says, or -1 where it does not say
// or the file cannot be opened (only regular files are looked at: a FIFO's
// data would be gone).
int64_t announcedLength(const std::string& path, int32_t& sampleRate);

}  // namespace tarnwick::render
