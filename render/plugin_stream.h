#pragma once
// A plug-in instance driven over audio in memory rather than files: planar
// channels in, planar channels out, processed in calls of at most a block of
// frames, with parameter changes at frames of the stream. The calls, their
// sizes, the channels each input is fed and when a change reaches the plug-in
// are those of a file render (render/file_render.h), so that the same audio,
// settings and automation give the same bytes either way.

#include <cstdint>
#include <string>
#include <vector>

#include "host/plugin.h"

namespace tarnwick::render {

// A parameter change from a frame of a processing run on.
struct StreamChange {
  int64_t frame;
  int32_t index;
  float value;  // as a setting holds it (host::ParameterSetting)
};

// What a run is asked to do, and where it stopped when the plug-in failed.
struct StreamFormat {
  double sampleRate = 0;
  int32_t block = 512;
  bool doublePrecision = false;
  bool operator==(const StreamFormat& o) const {
    return sampleRate == o.sampleRate && block == o.block && doublePrecision == o.doublePrecision;
  }
};

class PluginStream {
 public:
  explicit PluginStream(host::Plugin& plugin) : plugin_(plugin) {}
  ~PluginStream();
  PluginStream(const PluginStream&) = delete;
  PluginStream& operator=(const PluginStream&) = delete;

  // Readies the plug-in for a run in format: from the state it was made in
  // (prepared and started afresh, as a file render's instance is) when fresh
  // is true or the format differs from the last run's; otherwise the run goes
  // on from where the last one ended. False, with the reason, when the
  // plug-in refuses the format.
  bool begin(const StreamFormat& format, bool fresh, std::string& error);
  // Stops the plug-in; the next run starts afresh.
  void end();
  bool running() const { return running_; }
  const StreamFormat& format() const { return format_; }

  // frames of `channels` planar input channels through the plug-in into its
  // outputs' channels (outputs, plugin.outputCount() of them, each frames
  // long), changes in order of frame and relative to the run's first frame.
  // Inputs of the other precision are converted a call at a time, as a file's
  // samples are.
  // One or two channels feed the plug-in's inputs as a file's do (a mono one
  // both channels, a one-input plug-in their mean); as many channels as the
  // plug-in has inputs feed them one to one. Inputs are read, never written:
  // unless readInPlace, each call's frames are first copied into buffers of
  // the plug-in's own, as a plug-in may write into its inputs. framesDone
  // grows as each call returns. False, with the plug-in's reason, once a call
  // reports failure. Allocates nothing once begin has.
  template <typename Source, typename Sample>
  bool process(const Source* const* inputs, int channels, Sample* const* outputs, int64_t frames,
               const std::vector<StreamChange>& changes, bool readInPlace, int64_t& framesDone,
               std::string& error);

 private:
  host::Plugin& plugin_;
  StreamFormat format_;
  bool prepared_ = false, running_ = false;
  template <typename Sample>
  std::vector<std::vector<Sample>>& buffers();
  std::vector<std::vector<float>> floatInputs_;
  std::vector<std::vector<double>> doubleInputs_;
  std::vector<host::ParameterChange> callChanges_;
  size_t changesAtMost_ = 0;
};

}  // namespace tarnwick::render
