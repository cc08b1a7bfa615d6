/*
 * Drives one plug-in over audio held in memory, cutting a run into calls of at most a block. begin
 * prepares the plug-in when the format is new, sizes the input buffers and starts it; process then
 * fills those buffers, so it needs a successful begin first and a Sample type that matches the
 * format's precision. end stops the plug-in but leaves it prepared, so that a later begin in the
 * same format only starts it again. The plug-in is held by reference and must outlive the stream,
 * whose destructor calls end.
 */
#include "render/plugin_stream.h"

#include <algorithm>
#include <type_traits>

namespace tarnwick::render {

PluginStream::~PluginStream() { end(); }

// May be called repeatedly: the plug-in is stopped only if a run is on.
void PluginStream::end() {
  if (running_) plugin_.stop();
  running_ = false;
}

// These specialisations let process choose buffers by its Sample type. They must stay above
// process, since an explicit specialisation has to be declared before its first use.
template <>
std::vector<std::vector<float>>& PluginStream::buffers<float>() {
  return floatInputs_;
}
template <>
std::vector<std::vector<double>>& PluginStream::buffers<double>() {
  return doubleInputs_;
}

bool PluginStream::begin(const StreamFormat& format, bool fresh, std::string& error) {
  if (running_ && !fresh && format == format_) return true;
  // A running plug-in is stopped before it is prepared or started again; on the first begin this
  // does nothing.
  end();
  if (!prepared_ || !(format == format_)) {
    if (!plugin_.prepare(format.sampleRate, format.block, format.doublePrecision, true, error))
      return false;
    prepared_ = true;
    format_ = format;
    // A negative count would become a huge size_t, hence the clamp to 0.
    const auto inputs = static_cast<size_t>(std::max(plugin_.inputCount(), 0));
    const auto frames = static_cast<size_t>(format.block);
    // Only the precision in use gets buffers; the other's list is emptied.
    floatInputs_.assign(format.doublePrecision ? 0 : inputs, std::vector<float>(frames));
    doubleInputs_.assign(format.doublePrecision ? inputs : 0, std::vector<double>(frames));
  }
  if (!plugin_.start(error)) return false;
  running_ = true;
  return true;
}

template <typename Source, typename Sample>
bool PluginStream::process(const Source* const* inputs, int channels, Sample* const* outputs,
                           int64_t frames, const std::vector<StreamChange>& changes,
                           bool readInPlace, int64_t& framesDone, std::string& error) {
  const int32_t pluginInputs = plugin_.inputCount(), pluginOutputs = plugin_.outputCount();
  std::vector<std::vector<Sample>>& own = buffers<Sample>();
  // The pointers each call hands over, with the null after the last that
  // some plug-ins look at even with no channels.
  Sample* in[host::kMaxChannels + 1] = {};
  Sample* out[host::kMaxChannels + 1] = {};
  // Also true for a mono source into two inputs, where both pointers can name the same channel.
  // Other layouts need a mean or silent inputs, so they are copied even with readInPlace.
  const bool oneToOne = channels == pluginInputs || (channels == 1 && pluginInputs == 2);
  const bool inPlace = std::is_same_v<Source, Sample> && readInPlace && oneToOne;
  // Reserved once, at the most changes any run has had.
  if (changes.size() > changesAtMost_) {
    changesAtMost_ = changes.size();
    callChanges_.reserve(changesAtMost_);
  }
  size_t nextChange = 0;
  const size_t right = channels > 1 ? 1 : 0;
  for (int64_t done = 0; done < frames;) {
    const int64_t got = std::min<int64_t>(format_.block, frames - done);
    const auto n = static_cast<size_t>(got);
    const auto at = static_cast<size_t>(done);
    // Runs only when Source and Sample are the same type, but is compiled for every pair, which is
    // why the reinterpret_cast is there.
    if (inPlace) {
      for (int32_t c = 0; c < pluginInputs; ++c)
        in[c] = const_cast<Sample*>(reinterpret_cast<const Sample*>(
                    inputs[oneToOne && channels == pluginInputs ? c : 0])) +
                at;
    } else {
      for (int32_t c = 0; c < pluginInputs; ++c) in[c] = own[static_cast<size_t>(c)].data();
      // Mono into one input goes to the next branch instead, where right is 0 and the mean of a
      // sample with itself gives it back: (0.25 + 0.25) * 0.5 = 0.25.
      if (channels == pluginInputs && channels != 1) {
        for (int32_t c = 0; c < pluginInputs; ++c)
          for (size_t i = 0; i < n; ++i) in[c][i] = static_cast<Sample>(inputs[c][at + i]);
      } else if (pluginInputs == 1) {
        // The mean as a file's reader gives it: of the samples as doubles.
        for (size_t i = 0; i < n; ++i)
          in[0][i] = static_cast<Sample>(
              (double(inputs[0][at + i]) + double(inputs[right][at + i])) * 0.5);
      } else if (pluginInputs >= 2) {
        // Of a source whose channel count does not match, only the first two channels are heard.
        for (size_t i = 0; i < n; ++i) {
          in[0][i] = static_cast<Sample>(inputs[0][at + i]);
          in[1][i] = static_cast<Sample>(inputs[right][at + i]);
        }
        // Silenced again at each call, as the plug-in may have written into them during the last
        // one.
        for (int32_t c = 2; c < pluginInputs; ++c)
          std::fill(own[static_cast<size_t>(c)].begin(), own[static_cast<size_t>(c)].end(),
                    Sample(0));
      }
    }
    for (int32_t c = 0; c < pluginOutputs; ++c) out[c] = outputs[c] + at;
    callChanges_.clear();
    // nextChange carries over between calls, so each change is handed over once. With blocks of
    // 512, a change at frame 700 waits out the first call and reaches the second at offset 700 -
    // 512 = 188. Changes at or past the run's end are not delivered.
    for (; nextChange < changes.size() && changes[nextChange].frame < done + got; ++nextChange) {
      const StreamChange& c = changes[nextChange];
      callChanges_.push_back({c.index, static_cast<int32_t>(std::max<int64_t>(c.frame - done, 0)),
                              double(c.value)});
    }
    plugin_.process(in, out, static_cast<int32_t>(got), callChanges_);
    // Returns before the counts grow, so framesDone leaves out the failed call's frames. It is
    // added to, not reset, so the caller sets its starting value.
    if (plugin_.processingFailed(error)) return false;
    done += got;
    framesDone += got;
  }
  return true;
}

// The template's body is in this source file, so each pair of types that callers use must be
// instantiated here; a new pair without its line would fail to link.
template bool PluginStream::process<float, float>(const float* const*, int, float* const*, int64_t,
                                                  const std::vector<StreamChange>&, bool,
                                                  int64_t&, std::string&);
template bool PluginStream::process<double, float>(const double* const*, int, float* const*,
                                                   int64_t, const std::vector<StreamChange>&, bool,
                                                   int64_t&, std::string&);
template bool PluginStream::process<float, double>(const float* const*, int, double* const*,
                                                   int64_t, const std::vector<StreamChange>&, bool,
                                                   int64_t&, std::string&);
template bool PluginStream::process<double, double>(const double* const*, int, double* const*,
                                                    int64_t, const std::vector<StreamChange>&,
                                                    bool, int64_t&, std::string&);

}  // namespace tarnwick::render
