/*
 * Hosts one audio plug-in behind a mutex, whether built in, loaded in this process or run in a
 * helper process, and turns its failures into exceptions. Calls such as process and loadPreset
 * first build a Use, which takes the lock, refuses a lost or dead instance and starts the time
 * limit, then check for a death before trusting the answer. The object remembers which parameters
 * and state it was given, so that a reset can carry just those over to a new instance. The same
 * record makes a FreshInstance, from which further instances can be opened.
 */
#include "python/plugin_object.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "files/output_file.h"
#include "host/builtin_plugin.h"
#include "host/formats.h"
#include "host/ours.h"
#include "host/parameter_lookup.h"

namespace tarnwick::python {

using Clock = std::chrono::steady_clock;

std::unique_ptr<host::Plugin> openInstance(const PluginSource& source, std::string& error,
                                           std::optional<host::IsolatedDeath>* death) {
  // An unsuccessful open returns null with the reason in error, and death is written only for the
  // isolated kind. A caller that passes no death pointer still gets the error text.
  switch (source.kind) {
    case PluginSource::Builtin:
      return host::openBuiltinPlugin();
    case PluginSource::InProcess:
      return host::openPlugin(source.path, error);
    case PluginSource::Isolated: {
      host::IsolationOptions options;
      options.helperPath = source.helperPath;
      // A timeout of zero or less leaves the default loading limit of the options in force, while
      // limitIsolatedCalls then sets no limit at all.
      if (source.timeoutSeconds > 0) options.loadSeconds = source.timeoutSeconds;
      std::optional<host::IsolatedDeath> died;
      std::unique_ptr<host::IsolatedPlugin> p =
          host::openIsolatedPlugin(source.path, options, error, died);
      if (death) *death = died;
      return p;
    }
  }
  return nullptr;
}

PluginObject::PluginObject(const PluginSource& source) : source_(source) { open(); }

// Also runs from makeFresh with the lock already held, so it must not build a Use. If it throws,
// plugin_ is null, and a later Use reports lost_.
void PluginObject::open() {
  std::string error;
  std::optional<host::IsolatedDeath> death;
  plugin_ = openInstance(source_, error, &death);
  if (!plugin_) {
    // A helper that ended while loading is reported as a death with no frames done; a plug-in that
    // merely failed to open is a LoadError.
    if (death) throw Died(error, *death, 0);
    throw LoadError(error);
  }
  // The cast holds because openInstance returns an IsolatedPlugin for this kind. isolated_ is a
  // second, non-owning view of plugin_ and must be cleared whenever plugin_ is dropped.
  if (source_.kind == PluginSource::Isolated) isolated_ = static_cast<host::IsolatedPlugin*>(plugin_.get());
  stream_ = std::make_unique<render::PluginStream>(*plugin_);
  // Loading had its own limit, so the time for calls starts only now. makeFresh relies on this
  // when it hands the state to the instance just opened.
  limitIsolatedCalls();
}

// Waits for a call that still holds the lock. The stream goes before the plug-in because it was
// built on a reference to it.
PluginObject::~PluginObject() {
  std::lock_guard<std::mutex> hold(lock_);
  stream_.reset();
  plugin_.reset();
}

// The instance for one use: the object's lock held, and for a plug-in in a
// helper process each call of it limited to the object's time limit.
struct PluginObject::Use {
  // If the body throws, hold is already constructed and so releases the lock. The mutex is not
  // recursive: a method holding a Use must not call another that builds one.
  explicit Use(PluginObject& o) : object(o), hold(o.lock_) {
    if (!o.plugin_) throw Error(o.lost_);
    o.throwIfDead(0);
    o.limitIsolatedCalls();
  }
  // Whatever a call answered, one that ended the helper is its death.
  void check(int64_t frames = 0) { object.throwIfDead(frames); }
  PluginObject& object;
  std::lock_guard<std::mutex> hold;
};

void PluginObject::limitIsolatedCalls() {
  // The limit is a point in time, not a length, so it covers the whole Use: with 5 s, several
  // plug-in calls under one Use share those 5 s.
  if (isolated_ && source_.timeoutSeconds > 0)
    isolated_->limitCalls(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(source_.timeoutSeconds)));
}

void PluginObject::throwIfDead(int64_t frames) {
  // Plug-ins in this process have no separate death to report, so for them this check does
  // nothing.
  if (!isolated_) return;
  const std::optional<host::IsolatedDeath> death = isolated_->death();
  if (!death) return;
  const std::string what =
      death->kind == host::IsolatedDeath::TimedOut
          ? source_.path + ": the plug-in gave no answer within " +
                std::to_string(source_.timeoutSeconds) + " s and was stopped"
          : source_.path + ": the plug-in's process died: " + death->text;
  throw Died(what, *death, frames);
}

std::string PluginObject::formatKey() const {
  return source_.kind == PluginSource::Builtin ? "builtin" : host::formatKey(plugin_->format());
}

std::string PluginObject::name() {
  Use use(*this);
  // The answer is copied first and checked second, since a helper that dies during the call may
  // leave a meaningless value. The other getters keep the same order.
  std::string name = plugin().identity().name;
  use.check();
  return name;
}

std::string PluginObject::vendor() {
  Use use(*this);
  std::string vendor = plugin().identity().vendor;
  use.check();
  return vendor;
}

int32_t PluginObject::latency() {
  Use use(*this);
  const int32_t frames = plugin().latency();
  use.check();
  return frames;
}

host::PluginTail PluginObject::tail() {
  Use use(*this);
  const host::PluginTail tail = host::tailOf(plugin());
  use.check();
  return tail;
}

int32_t PluginObject::parameterCount() {
  Use use(*this);
  // Clamped at both ends: a count above kMaxListedParameters is cut to it, and a negative one, say
  // -1, becomes 0.
  const int32_t count = std::min(plugin().parameterCount(), host::kMaxListedParameters);
  use.check();
  return std::max(count, 0);
}

ParameterInfo PluginObject::parameterInfo(int32_t index) {
  Use use(*this);
  ParameterInfo info{index, std::nullopt, plugin().parameterName(index),
                     plugin().parameterLabel(index), plugin().parameterSymbol(index)};
  uint32_t id = 0;
  // The id stays empty when the plug-in gives none, so that a missing id is not mistaken for id 0.
  if (plugin().parameterId(index, id)) info.id = id;
  use.check();
  return info;
}

double PluginObject::parameterValue(int32_t index) {
  Use use(*this);
  const double value = plugin().parameterValue(index);
  use.check();
  return value;
}

std::optional<std::string> PluginObject::parameterDisplay(int32_t index) {
  Use use(*this);
  std::string text;
  const bool given = plugin().parameterDisplay(index, text);
  use.check();
  if (!given) return std::nullopt;
  return text;
}

void PluginObject::setParameterValue(int32_t index, double value, bool asSetting) {
  // Checked before the lock is taken, so a bad value never reaches the plug-in. NaN needs the
  // isfinite test, as it would pass both comparisons; 0 and 1 themselves are allowed.
  if (!std::isfinite(value) || value < 0.0 || value > 1.0)
    throw BadValue("parameter values go from 0 to 1, not " + std::to_string(value));
  Use use(*this);
  // A setting's value is a float (host::ParameterSetting), whichever way it comes.
  plugin().setParameter(index, asSetting ? double(static_cast<float>(value)) : value);
  // Recorded so that freshInstanceLocked carries this value over. A parameter missing from
  // touched_ goes back to its initial value on a restart unless the saved state holds it.
  touched_.insert(index);
  use.check();
}

std::vector<std::string> PluginObject::parameterNames() {
  Use use(*this);
  std::vector<std::string> names = host::settingNames(plugin());
  use.check();
  return names;
}

int32_t PluginObject::findParameter(const std::string& key) {
  Use use(*this);
  std::string error;
  const int index = host::findParameter(host::settingNames(plugin()), key, error,
                                        host::settingSymbols(plugin()));
  // The death check comes before the index test, so a helper that died during the lookup is not
  // reported as an unknown name.
  use.check();
  if (index < 0) throw UnknownName(error);
  return index;
}

int32_t PluginObject::inputCount() {
  Use use(*this);
  const int32_t n = plugin().inputCount();
  use.check();
  return n;
}

int32_t PluginObject::outputCount() {
  Use use(*this);
  const int32_t n = plugin().outputCount();
  use.check();
  return n;
}

bool PluginObject::offersDoublePrecision() {
  Use use(*this);
  const bool offered = plugin().offersDoublePrecision();
  use.check();
  return offered;
}

template <typename Source, typename Sample>
void PluginObject::process(const Run& run, const Source* const* inputs, Sample* const* outputs) {
  Use use(*this);
  host::Plugin& p = plugin();
  std::string error;
  // Must come before makeFresh, which ends the stream. For example, a 44100 Hz run with
  // reset=False after one at 48000 Hz is refused, but with reset=True it goes ahead.
  if (!run.reset && stream_->running() && !(run.format == stream_->format()))
    throw BadValue(
        "reset=False goes on from the previous call, which had another sample rate, precision "
        "or block size; give the same, or reset=True");
  if (run.reset) makeFresh();
  if (!stream_->begin(run.format, false, error)) {
    use.check();
    throw BadValue(source_.path + ": " + error);
  }
  // Automated parameters count as touched and the instance as used before the run starts, so a run
  // that fails halfway still leads to a proper fresh start. A run of 0 frames does not mark the
  // instance as used.
  for (const render::StreamChange& c : run.changes) touched_.insert(c.index);
  processed_ = processed_ || run.frames > 0;
  int64_t framesDone = 0;
  // Only our own effect is known to leave its inputs as they are.
  const bool readInPlace = source_.kind == PluginSource::Builtin;
  const bool done = stream_->process(inputs, run.channels, outputs, run.frames, run.changes,
                                     readInPlace, framesDone, error);
  // framesDone goes into the Died exception, telling the caller how far the run got before the
  // helper ended.
  use.check(framesDone);
  if (!done) {
    stream_->end();
    throw Error((source_.kind == PluginSource::Builtin ? std::string() : source_.path + ": ") +
                error);
  }
  (void)p;
}

// The template body lives in this source file, so the four pairings of float and double that
// callers may link against are instantiated here.
template void PluginObject::process<float, float>(const Run&, const float* const*, float* const*);
template void PluginObject::process<double, float>(const Run&, const double* const*,
                                                   float* const*);
template void PluginObject::process<float, double>(const Run&, const float* const*,
                                                   double* const*);
template void PluginObject::process<double, double>(const Run&, const double* const*,
                                                    double* const*);

void PluginObject::reset() {
  Use use(*this);
  makeFresh();
  use.check();
}

StateFile::StateFile(const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  std::string folder = std::filesystem::temp_directory_path(ec).string();
  if (ec || folder.empty()) folder = "/tmp";
  path_ = folder + "/tarnwick-state-XXXXXX.fxp";
  // The 4 is the length of ".fxp", which mkstemps leaves alone while it replaces the six X's
  // inside path_ itself. path_ therefore holds the real name afterwards.
  const int fd = mkstemps(path_.data(), 4);
  if (fd < 0) throw Error("cannot make a temporary file in " + folder + " for the state");
  const char* at = reinterpret_cast<const char*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped: of 100
    // bytes with 60 written, the next call offers 40. Empty input skips the loop and leaves an
    // empty file.
    const ssize_t n = ::write(fd, at, left);
    if (n <= 0) {
      ::close(fd);
      // A constructor that throws gets no destructor call, so the file is removed by hand here.
      std::remove(path_.c_str());
      throw Error("cannot write the state to " + path_);
    }
    at += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
}

StateFile::~StateFile() { std::remove(path_.c_str()); }

// Copies share one StateFile through the shared pointer, and the temporary file is removed when
// the last of them goes.
FreshInstance::FreshInstance(PluginSource source, const std::optional<std::vector<uint8_t>>& program,
                             std::vector<std::pair<int32_t, double>> values)
    : source_(std::move(source)),
      program_(program ? std::make_shared<StateFile>(*program) : nullptr),
      values_(std::move(values)) {}

// The program is loaded before the values, since loading it can overwrite parameters. Values set
// since the program was taken would otherwise be lost.
bool FreshInstance::give(host::Plugin& p, std::string& error) const {
  if (program_) {
    std::string note;
    std::vector<std::string> warnings;
    if (!p.loadPreset(program_->path(), error, note, warnings)) {
      error = "a fresh instance refused the plug-in's state: " + error;
      return false;
    }
  }
  for (const auto& [index, value] : values_) p.setParameter(index, value);
  return true;
}

std::unique_ptr<host::Plugin> FreshInstance::open(std::string& error,
                                                  std::optional<host::IsolatedDeath>* death) const {
  std::unique_ptr<host::Plugin> p = openInstance(source_, error, death);
  // An instance that refuses the state is dropped, so the caller gets either a fully prepared
  // plug-in or null with the reason in error.
  if (p && !give(*p, error)) p.reset();
  return p;
}

FreshInstance PluginObject::freshInstance() {
  Use use(*this);
  FreshInstance fresh = freshInstanceLocked();
  use.check();
  return fresh;
}

// The caller must already hold the lock and do the death check; makeFresh calls this from inside a
// Use.
FreshInstance PluginObject::freshInstanceLocked() {
  // What was given to the instance: the program where the plug-in keeps
  // presets, and the values set by hand or by automation (a format may hold
  // a value set since the last call apart from its state until the next call
  // takes it). Nothing else, so that what was never touched is as a fresh
  // instance has it.
  std::string error;
  std::optional<std::vector<uint8_t>> program;
  std::vector<uint8_t> bytes;
  // A plug-in that was given nothing, or that cannot hand out its state, yields no program; error
  // is discarded and the touched values alone are carried over.
  if ((stateGiven_ || !touched_.empty()) && plugin_->keepsPresets(error) &&
      plugin_->presetBytes(bytes, error))
    program = std::move(bytes);
  std::vector<std::pair<int32_t, double>> values;
  for (int32_t i : touched_) values.emplace_back(i, plugin_->parameterValue(i));
  return FreshInstance(source_, program, std::move(values));
}

void PluginObject::makeFresh() {
  stream_->end();
  // An instance that has processed nothing is as it was made.
  if (!processed_) return;
  // The cheap way: a plug-in that can restart itself keeps its instance, and nothing has to be
  // read out or loaded again.
  if (plugin_->restartFresh()) {
    processed_ = false;
    return;
  }
  // Must be taken while the old instance still exists, as it reads the state and values out of it.
  const FreshInstance fresh = freshInstanceLocked();
  // The old instance goes first: a module's second instance may differ from
  // its first.
  stream_.reset();
  plugin_.reset();
  isolated_ = nullptr;
  // Set before open, which may throw. The object then stays without an instance, and each later
  // Use throws this text.
  lost_ = source_.path + ": the plug-in could not be made again for a fresh start";
  open();
  std::string error;
  if (!fresh.give(*plugin_, error)) {
    stream_.reset();
    plugin_.reset();
    isolated_ = nullptr;
    lost_ = source_.path + ": " + error;
    throw Error(lost_);
  }
  processed_ = false;
}

std::vector<uint8_t> PluginObject::state() {
  Use use(*this);
  std::string error;
  std::vector<uint8_t> bytes;
  // Both calls put their reason in error, so whichever refuses supplies the message below.
  const bool kept = plugin().keepsPresets(error) && plugin().presetBytes(bytes, error);
  use.check();
  if (!kept) throw Error((source_.path.empty() ? std::string() : source_.path + ": ") + error);
  return bytes;
}

std::vector<std::string> PluginObject::setState(const std::vector<uint8_t>& bytes) {
  // Takes no lock here, because loadPreset builds its own Use. The file lives until this function
  // returns, which covers the load.
  const StateFile file(bytes);
  try {
    return loadPreset(file.path());
  } catch (const Error& e) {
    // The temporary file's name says nothing to the caller.
    std::string what = e.what();
    // Replaces every occurrence of the path. The loop ends because "the state" cannot contain the
    // path again.
    for (size_t at; (at = what.find(file.path())) != std::string::npos;)
      what.replace(at, file.path().size(), "the state");
    throw Error(what);
  }
}

std::vector<std::string> PluginObject::loadPreset(const std::string& path) {
  Use use(*this);
  std::string error, note;
  std::vector<std::string> warnings;
  const bool loaded =
      plugin().keepsPresets(error) && plugin().loadPreset(path, error, note, warnings);
  // Once true it stays true: a later load that fails does not undo the state given earlier.
  stateGiven_ = stateGiven_ || loaded;
  use.check();
  if (!loaded) throw Error(error);
  std::vector<std::string> messages;
  for (const std::string& w : warnings) messages.push_back("warning: " + w);
  if (!note.empty()) messages.push_back("note: " + note);
  return messages;
}

void PluginObject::savePreset(const std::string& path) {
  // The state is fetched before the output file is opened, so a plug-in that refuses or dies
  // leaves the target untouched. The lock is free again while the file is written.
  const std::vector<uint8_t> bytes = state();
  try {
    files::OutputFile out(path);
    out.open();
    out.write(bytes);
    out.commit();
  } catch (const files::FileError& e) {
    throw Error(e.what());
  }
}

}  // namespace tarnwick::python
