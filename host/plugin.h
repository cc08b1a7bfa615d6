#pragma once
// A plug-in of any format the host library loads, as a command drives it:
// its channels and parameters, set-up and processing with parameter changes
// at frames inside a call, and presets. Each format's own facts (the VST 2.4
// record, a VST3 class's info) stay with that format's type.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::host {

enum class PluginFormat { Vst2, Vst3, Clap, Lv2, Builtin };

// Every format, whether a build hosts it or not (host/formats.h has those it
// does), in the order the tool shows them: its name, and its key in documents
// and folders.
struct PluginFormatNames {
  PluginFormat format;
  const char* name;
  const char* key;
};
inline constexpr PluginFormatNames kPluginFormats[] = {
    {PluginFormat::Vst2, "VST 2.4", "vst2"},
    {PluginFormat::Vst3, "VST3", "vst3"},
    {PluginFormat::Clap, "CLAP", "clap"},
    {PluginFormat::Lv2, "LV2", "lv2"},
};
// Our own effect running from the core in this process (host/builtin_plugin.h):
// no path names it and no command lists it among the formats above.
inline constexpr PluginFormatNames kBuiltinFormat = {PluginFormat::Builtin, "built-in", "builtin"};
const char* formatName(PluginFormat format);
const char* formatKey(PluginFormat format);

// Who a plug-in says it is, in its own words; "" for what it does not give.
// The version is as the format carries it: VST 2.4's vendor version as a
// number in decimal, an LV2 plug-in's minor and micro version ("2.4").
struct PluginIdentity {
  std::string name, vendor, version;
};

// A plug-in may announce any number of parameters, up to 2^31 - 1; the host
// lists, reads the descriptions of, and finds settings among this many of
// them at most.
inline constexpr int32_t kMaxListedParameters = 10000;

// The most channels the host gives a plug-in's main input or output; a
// plug-in that claims more is refused, as no buffers could be made for them.
inline constexpr int32_t kMaxChannels = 256;

// What a plug-in says of the output it goes on giving once its input has
// fallen silent: nothing (the format has no such question, or the plug-in
// answers that it does not know), that there is none, a length in frames, or
// that it never ends.
struct PluginTail {
  enum Kind { NotKnown, None, Frames, Infinite };
  Kind kind = NotKnown;
  int64_t frames = 0;  // for Frames
};

// How long the tool lets a plug-in it runs in a process apart load and be set
// up, when no --load-timeout is given, in every command. Loading a module and
// making its first instance takes milliseconds for most plug-ins and seconds
// for those that read large files as they start; a hang there is told in
// well under the time a check or a render may take.
inline constexpr double kDefaultLoadTimeoutSeconds = 30;

// A parameter's new value (0 to 1) from a frame of a processing call on.
struct ParameterChange {
  int32_t index;
  int32_t offset;
  double value;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual PluginFormat format() const = 0;
  virtual PluginIdentity identity() = 0;
  // What the format knows the plug-in by for good, as hosts store it: a VST
  // 2.4 unique ID's four characters, a VST3 class ID in hexadecimal, a CLAP
  // plug-in's ID, an LV2 URI.
  virtual std::string persistentId() const = 0;

  virtual int32_t inputCount() = 0;
  virtual int32_t outputCount() = 0;
  virtual bool offersDoublePrecision() = 0;

  // Parameters by index, 0 to parameterCount() - 1.
  virtual int32_t parameterCount() = 0;
  virtual std::string parameterName(int32_t index) = 0;
  // A short name a setting may use besides the name (an LV2 port's symbol);
  // "" where the format has none.
  virtual std::string parameterSymbol(int32_t) { return {}; }
  // The unit the plug-in shows after the value ("dB", "%"); "" for none, and
  // where the format has no such text.
  virtual std::string parameterLabel(int32_t) { return {}; }
  virtual double parameterValue(int32_t index) = 0;
  // The current value as the plug-in shows it; false where it gives no text.
  virtual bool parameterDisplay(int32_t index, std::string& text) = 0;
  // The parameter's ID, for a format that has them (VST3, CLAP).
  virtual bool parameterId(int32_t, uint32_t&) { return false; }
  // Before processing starts: the value is in place for the first frame.
  virtual void setParameter(int32_t index, double value) = 0;

  // Gives the plug-in the rate, the largest call and the precision, for a
  // file render (offline) or as live processing; false, with the reason, if
  // it refuses.
  virtual bool prepare(double sampleRate, int32_t maxFrames, bool doublePrecision, bool offline,
                       std::string& error) = 0;
  virtual bool start(std::string& error) = 0;
  virtual void stop() = 0;
  // One call over frames; changes in order of offset, each within the call.
  virtual void process(float** inputs, float** outputs, int32_t frames,
                       const std::vector<ParameterChange>& changes) = 0;
  virtual void process(double** inputs, double** outputs, int32_t frames,
                       const std::vector<ParameterChange>& changes) = 0;
  // True, with what the plug-in answered, once a process call has reported
  // failure (a format whose calls answer nothing never does); the output of
  // that call and any after it is not to be trusted.
  virtual bool processingFailed(std::string&) { return false; }
  // Back to the processing state the instance was made in, its parameters and
  // program kept, where the plug-in can do that without being made anew
  // (our effect built in); false, with nothing done, where it cannot: a
  // stop and a start carry a plug-in's state on in most formats.
  virtual bool restartFresh() { return false; }
  // The frames by which the plug-in's output lags its input, as it reports
  // them now; 0 for a format with no such report.
  virtual int32_t latency() { return 0; }
  // The plug-in's tail as it answers now, asked between processing calls on
  // the thread that processes; a format that has no such question knows
  // nothing of it.
  virtual PluginTail tail() { return {}; }

  // Program presets in FXP files (see preset.h for what is checked).
  // keepsPresets is false, with the reason, for a format that has none.
  virtual bool keepsPresets(std::string&) { return true; }
  virtual bool loadPreset(const std::string& path, std::string& error, std::string& note,
                          std::vector<std::string>& warnings) = 0;
  virtual bool presetBytes(std::vector<uint8_t>& bytes, std::string& error) = 0;
};

}  // namespace tarnwick::host
