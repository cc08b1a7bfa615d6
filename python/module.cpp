// The compiled half of the tarnwick package: plug-ins, their parameters and
// processing on NumPy arrays, file renders, manifests and loudness, each a
// call into the host and render libraries made without the interpreter's
// lock. The package's Python half (python/tarnwick/) gives them their names,
// their checks and their documentation.
#include <dlfcn.h>
#include <nlohmann/json.hpp>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/loudness_meter.h"
#include "files/output_file.h"
#include "core/identity.h"
#include "host/formats.h"
#include "host/plugin.h"
#include "python/plugin_object.h"
#include "render/batch.h"
#include "render/manifest_run.h"
#include "render/journal.h"
#include "render/result_json.h"
#include "render/tail.h"
#include "report/document.h"

namespace py = pybind11;

namespace tarnwick::python {
namespace {

// The package's own folder: where this module lies, and the helper program
// beside it.
std::string packageFolder() {
  // dladdr tells which loaded file holds an address. This function's own address leads to this
  // module, not to the Python executable that loaded it.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&packageFolder), &info) == 0 || !info.dli_fname) return ".";
  return std::filesystem::path(info.dli_fname).parent_path().string();
}

std::string helperPath() { return packageFolder() + "/tarnwick-plugin-host"; }

std::shared_ptr<PluginObject> openObject(const std::string& path, bool isolated, double timeout) {
  PluginSource source;
  source.kind = isolated ? PluginSource::Isolated : PluginSource::InProcess;
  source.path = path;
  source.timeoutSeconds = timeout;
  source.helperPath = helperPath();
  // Released only once source is complete, so that other Python threads run while the plug-in
  // opens. If the constructor throws, unwinding takes the lock back before pybind11 translates the
  // exception.
  py::gil_scoped_release unlocked;
  return std::make_shared<PluginObject>(source);
}

std::shared_ptr<PluginObject> builtinObject() {
  PluginSource source;
  source.kind = PluginSource::Builtin;
  py::gil_scoped_release unlocked;
  return std::make_shared<PluginObject>(source);
}

// Any float array as rows of Source samples, C order.
template <typename Source>
py::array_t<Source> rowsOf(const py::array& audio) {
  // Converts the element type and copies into contiguous rows where needed; an array that already
  // fits is used as it is. The pointer arithmetic in processAs and loudness relies on this:
  // channel c starts at c * frames, which a strided or transposed array would not satisfy.
  return py::array_t<Source, py::array::c_style | py::array::forcecast>::ensure(audio);
}

// Source is the type the input array holds, Sample the type the plug-in processes in and the
// result is returned in. run.channels and run.frames must describe rows, as no size is checked
// here.
template <typename Source, typename Sample>
py::array processAs(PluginObject& object, const py::array_t<Source>& rows,
                    PluginObject::Run run) {
  int32_t outputs = 0;
  {
    // The plug-in is asked without the interpreter's lock, but the lock is needed again right
    // after, since making a NumPy array is a Python call. That is why this function has two short
    // unlocked blocks and not one long one.
    py::gil_scoped_release unlocked;
    outputs = object.outputCount();
  }
  if (outputs < 1) throw Error(object.source().path + ": the plug-in has no outputs");
  py::array_t<Sample> out({static_cast<py::ssize_t>(outputs), static_cast<py::ssize_t>(run.frames)});
  std::vector<const Source*> in(static_cast<size_t>(run.channels));
  // One pointer per channel into the one block: with 48000 frames, channel 1 starts at sample
  // 48000. Output rows are laid out in the same way.
  for (int c = 0; c < run.channels; ++c) in[static_cast<size_t>(c)] = rows.data() + c * run.frames;
  std::vector<Sample*> outRows(static_cast<size_t>(outputs));
  Sample* base = out.mutable_data();
  for (int32_t c = 0; c < outputs; ++c) outRows[static_cast<size_t>(c)] = base + c * run.frames;
  {
    // Only raw pointers are used while unlocked; rows and out hold references that keep the memory
    // alive until the lock is back.
    py::gil_scoped_release unlocked;
    object.process<Source, Sample>(run, in.data(), outRows.data());
  }
  return std::move(out);
}

// audio is checked by the caller: a float array of one or two dimensions.
py::array process(PluginObject& object, const py::array& audio, double sampleRate, int32_t block,
                  int precision, const std::vector<std::tuple<int32_t, double, int64_t>>& changes,
                  bool reset) {
  // The run is gathered from Python's values first, with the lock held. A one-dimensional array
  // counts as a single channel whose length is the number of frames.
  PluginObject::Run run;
  run.format = {sampleRate, block, precision == 64};
  run.reset = reset;
  run.channels = audio.ndim() == 1 ? 1 : static_cast<int>(audio.shape(0));
  run.frames = audio.ndim() == 1 ? audio.shape(0) : audio.shape(1);
  for (const auto& [index, value, frame] : changes)
    run.changes.push_back({frame, index, static_cast<float>(value)});
  // Changes may come in any order and are put in order of frame. The sort is stable, so several
  // changes at one frame keep the caller's order: frames 100, 0, 100 become 0, 100, 100 with the
  // two at 100 not swapped.
  std::stable_sort(run.changes.begin(), run.changes.end(),
                   [](const render::StreamChange& a, const render::StreamChange& b) {
                     return a.frame < b.frame;
                   });
  // Only float32 input is read as float; other float arrays go through double, so no precision is
  // lost before the plug-in's own format is reached.
  const bool single = audio.dtype().is(py::dtype::of<float>());
  bool offersDouble = false;
  {
    py::gil_scoped_release unlocked;
    offersDouble = object.offersDoublePrecision();
  }
  // Asking for 64 bits from a plug-in without them is an error and not a silent fall back to 32,
  // so the result's type is the one asked for.
  if (run.format.doublePrecision && !offersDouble)
    throw BadValue(object.source().path + ": the plug-in has no 64-bit processing; use precision=32");
  // The input's type and the processing precision are independent, which gives four pairs: a
  // float64 array with precision 32 runs processAs<double, float> and returns float32.
  if (single)
    return run.format.doublePrecision ? processAs<float, double>(object, rowsOf<float>(audio), run)
                                      : processAs<float, float>(object, rowsOf<float>(audio), run);
  return run.format.doublePrecision ? processAs<double, double>(object, rowsOf<double>(audio), run)
                                    : processAs<double, float>(object, rowsOf<double>(audio), run);
}

// Does nothing with what a render reports as it goes: the caller takes the
// results at the end.
class QuietListener : public render::BatchListener {
 public:
  void finished(const render::FileResult&) override {}
};

// Runs body, with the render library's errors as ours.
template <typename Body>
auto asOurErrors(Body body) -> decltype(body()) {
  // RenderError carries both kinds of failure. With usage set the caller's request was wrong, and
  // BadValue reaches Python as ValueError; otherwise it becomes the package's Error. Exceptions of
  // other types pass through untouched.
  try {
    return body();
  } catch (const render::RenderError& e) {
    if (e.usage) throw BadValue(e.what());
    throw Error(e.what());
  }
}

// Filled in from Python attribute by attribute, then passed whole to renderFile. It holds plain
// C++ values only, so the render can read it without the interpreter's lock.
struct RenderRequest {
  std::string input, output;
  std::shared_ptr<PluginObject> plugin;  // null: our effect built in
  std::vector<std::string> settings, automation;
  int32_t block = 512;
  // 64 selects double precision; any other value means single.
  int precision = 32;
  std::string format;
  // None leaves the output format's own choice of bits unchanged.
  std::optional<int> bits;
  // Empty keeps the render library's default; otherwise it is text for render::parseTail.
  std::string tail;
};

// The settings a render through object (null: our effect built in) is
// given: its path, and instances made as it would be made afresh.
render::RenderSettings settingsFor(const std::shared_ptr<PluginObject>& object) {
  render::RenderSettings settings;
  PluginSource builtin;
  builtin.kind = PluginSource::Builtin;
  // With no object the recipe is for the built-in effect with nothing set on it, so both cases are
  // opened in the same way below.
  const FreshInstance fresh = object ? object->freshInstance() : FreshInstance(builtin, std::nullopt, {});
  // A built-in object has no path of its own, so the effect's name stands in for it, as it does
  // for a null object.
  settings.pluginPath = object && object->source().kind != PluginSource::Builtin
                            ? object->source().path
                            : std::string(core::kEffectName);
  // fresh is captured by value: the function is called during the render, long after this
  // function's locals are gone.
  settings.openInstance = [fresh](std::string& error) { return fresh.open(error); };
  return settings;
}

std::string renderFile(const RenderRequest& request) {
  // Runs from start to end without the interpreter's lock (see its binding), so nothing here may
  // touch a Python object.
  render::RenderSettings settings = settingsFor(request.plugin);
  settings.settings = request.settings;
  settings.automation = request.automation;
  settings.block = request.block;
  settings.doublePrecision = request.precision == 64;
  settings.outputFormat.format = request.format;
  if (request.bits) settings.outputFormat.bits = std::to_string(*request.bits);
  if (!request.tail.empty()) {
    // Text that cannot be parsed is refused before any rendering begins.
    const std::optional<render::TailRequest> tail = render::parseTail(request.tail, {});
    if (!tail) throw BadValue("tail takes None, \"auto\" or a number of seconds, not " + request.tail);
    settings.tail = *tail;
  }
  QuietListener listener;
  const std::vector<render::FileResult> results = asOurErrors([&] {
    // A single file goes through the batch code as a batch of one, so results holds one entry.
    return render::renderBatch({render::planSingle(request.input, request.output)}, settings, 1,
                               listener);
  });
  const render::FileResult& result = results.at(0);
  // A failed render is noted in its result and not thrown, so it gets here the same split that
  // asOurErrors makes: usage errors become BadValue, the rest Error.
  if (!result.succeeded()) {
    if (result.usageError) throw BadValue(result.error);
    throw Error(result.error);
  }
  return report::documentText(render::fileJson(result));
}

// The counterpart of RenderRequest for manifests. The same request serves a whole run, a plan and
// a single job, and each of them turns it into a ManifestRun through manifestRunOf.
struct ManifestRequest {
  std::string manifest, outputFolder, status;
  int jobs = 1;
  bool isolate = false;
  // In seconds; 0 or less sets no limit.
  double timeout = 0;
  bool resume = false;
};

render::ManifestRun manifestRunOf(const ManifestRequest& request) {
  render::ManifestRun run;
  run.manifest = request.manifest;
  run.outputFolder = request.outputFolder;
  run.status = request.status;
  run.resume = request.resume;
  run.workers = request.jobs;
  // A time limit turns isolation on even where it was not asked for: isolate false with timeout
  // 2.5 gives an isolated run with renderSeconds 2.5.
  run.isolate = request.isolate || request.timeout > 0;
  if (request.timeout > 0) run.limits.renderSeconds = request.timeout;
  // Jobs that name no plug-in of their own go through our effect built in.
  run.settings = settingsFor(nullptr);
  return run;
}

std::vector<std::string> renderManifest(const ManifestRequest& request) {
  const render::ManifestRun run = manifestRunOf(request);
  QuietListener listener;
  // Runs the whole manifest in this one call; manifestPlan and renderManifestJob are the way to do
  // it job by job.
  const std::vector<render::JournalEntry> entries =
      asOurErrors([&] { return render::runManifest(run, listener); });
  std::vector<std::string> lines;
  for (const render::JournalEntry& e : entries) lines.push_back(render::journalLine(e));
  return lines;
}

// A job as the Python side hands it round: its number, input and output.
using JobNames = std::tuple<size_t, std::string, std::string>;

// The jobs a run renders (see render::jobsToRender), and the journal lines
// of those a resume skipped.
std::pair<std::vector<JobNames>, std::vector<std::string>> manifestPlan(
    const ManifestRequest& request) {
  const render::ManifestRun run = manifestRunOf(request);
  std::vector<render::JournalEntry> skipped;
  // skipped is filled by this call, so its lines can be made only afterwards. The job numbers in
  // the plan are the ones renderManifestJob takes to find a job again.
  const std::vector<render::ManifestJob> jobs =
      asOurErrors([&] { return render::jobsToRender(run, true, skipped); });
  std::pair<std::vector<JobNames>, std::vector<std::string>> plan;
  for (const render::ManifestJob& m : jobs)
    plan.first.emplace_back(m.number, m.job.input, m.job.output);
  for (const render::JournalEntry& e : skipped) plan.second.push_back(render::journalLine(e));
  return plan;
}

// A process's manifests as it has read them, and an instance of each
// plug-in they name, kept so that each module is loaded once for all the
// jobs that follow (each job still gets an instance of its own).
class ManifestCache {
 public:
  // Job number of run's manifest, read afresh when the file has changed;
  // none when the manifest has no such job. One job is copied out, not the
  // manifest's every job, whatever its length.
  std::optional<render::ManifestJob> job(const render::ManifestRun& run, size_t number) {
    // With an error_code the two calls below do not throw. A file that cannot be examined gives
    // values unlike a readable file's, and it is left to manifestJobs to deal with it.
    std::error_code ec;
    const auto path = std::filesystem::u8path(run.manifest);
    // Time and size are taken before the file is read. Should it be rewritten during the read, the
    // older stamp is the one stored, and the next call sees a difference and reads again.
    const auto written = std::filesystem::last_write_time(path, ec);
    const auto size = std::filesystem::file_size(path, ec);
    // The output folder is part of the key, so one manifest used with two folders has two entries.
    const std::string key = run.manifest + '\n' + run.outputFolder;
    // Held through the reading and the opening of plug-ins, so threads that ask for the same
    // manifest together read it once; the others wait and then find it ready.
    std::lock_guard<std::mutex> hold(lock_);
    Entry& e = entries_[key];
    if (!e.read || e.written != written || e.size != size) {
      // The stamp and the read mark are set only after this returns. If it throws, they stay as
      // they were and the next call tries again.
      e.jobs = render::manifestJobs(run);
      e.places.clear();
      // Maps numbers to positions, since numbers need not match them: jobs numbered 3 and 7 give
      // places 3 to 0 and 7 to 1.
      for (size_t i = 0; i < e.jobs.size(); ++i) e.places[e.jobs[i].number] = i;
      e.written = written;
      e.size = size;
      e.read = true;
      for (const render::ManifestJob& m : e.jobs) {
        // Skips jobs that use the run's settings and those that already have a way to open an
        // instance; neither needs a module found by path.
        if (!m.job.settings || m.job.settings->openInstance) continue;
        const std::string& plugin = m.job.settings->pluginPath;
        if (kept_.count(plugin)) continue;
        std::string error;
        // Stored whatever the outcome, so each path is opened here once at most, even when several
        // manifests name it or one is read again.
        kept_[plugin] = host::openPlugin(plugin, error);
      }
    }
    const auto at = e.places.find(number);
    if (at == e.places.end()) return std::nullopt;
    // Copied while the lock is held; after that another call may replace e.jobs, so a reference
    // would not do.
    return e.jobs[at->second];
  }

 private:
  struct Entry {
    bool read = false;
    std::filesystem::file_time_type written;
    uintmax_t size = 0;
    std::vector<render::ManifestJob> jobs;
    std::map<size_t, size_t> places;  // a job's number, its place in jobs
  };
  // Guards both maps below and the entries in them.
  std::mutex lock_;
  std::map<std::string, Entry> entries_;
  // By plug-in path. Nothing is ever taken out, which is what keeps the modules loaded between
  // jobs.
  std::map<std::string, std::unique_ptr<host::Plugin>> kept_;
};

// The first call makes the cache, and the language ensures that only one thread does so. It is
// never deleted, so no plug-in is closed by static destructors while the process ends.
ManifestCache& manifestCache() {
  static ManifestCache* cache = new ManifestCache;  // lives as long as the modules it holds
  return *cache;
}

// Job number of request's manifest, rendered on this thread (see
// render::renderManifestJob) into writeTo (empty: its own output): its
// journal line.
std::string renderManifestJob(const ManifestRequest& request, size_t number,
                              const std::string& writeTo) {
  const render::ManifestRun run = manifestRunOf(request);
  // Finding the job may mean reading the manifest, which can raise a RenderError of its own, so
  // the lookup is wrapped as the render is.
  const std::optional<render::ManifestJob> job =
      asOurErrors([&] { return manifestCache().job(run, number); });
  if (!job) throw BadValue(request.manifest + " has no job " + std::to_string(number));
  QuietListener listener;
  return render::journalLine(
      asOurErrors([&] { return render::renderManifestJob(run, *job, writeTo, listener); }));
}

std::string loudness(const py::array& audio, double sampleRate) {
  // The binding keeps the interpreter's lock for this function, because the array is converted and
  // measured through Python; only the metering below runs without it.
  const auto rows = rowsOf<double>(audio);
  const int channels = audio.ndim() == 1 ? 1 : static_cast<int>(audio.shape(0));
  const int64_t frames = audio.ndim() == 1 ? audio.shape(0) : audio.shape(1);
  // NaN fails the comparison with its own floor and 44100.5 differs from it; infinity equals its
  // floor and is caught by the upper limit. That limit also keeps the rate within int32_t for the
  // cast below.
  if (!(sampleRate == std::floor(sampleRate)) || sampleRate < 1 || sampleRate > 1e9)
    throw BadValue("the sample rate must be a whole number of Hz for loudness, not " +
                   std::to_string(sampleRate));
  // Taken before the lock is released; rows lives to the end of the function and keeps the memory
  // valid.
  const double* data = rows.data();
  analysis::LoudnessFigures figures;
  {
    py::gil_scoped_release unlocked;
    std::unique_ptr<analysis::LoudnessMeter> meter;
    try {
      meter = std::make_unique<analysis::LoudnessMeter>(channels, static_cast<int32_t>(sampleRate));
    } catch (const std::invalid_argument& e) {
      // The meter's refusal of the channels or the rate becomes a ValueError in Python.
      throw BadValue(e.what());
    }
    // The meter takes interleaved samples, while rows holds one channel after another. Working in
    // pieces keeps the extra buffer at 4096 frames, however long the audio is.
    constexpr int64_t kChunk = 4096;
    std::vector<double> interleaved(static_cast<size_t>(kChunk * channels));
    for (int64_t at = 0; at < frames; at += kChunk) {
      // The last piece may be shorter: 10000 frames go in as 4096, 4096 and 1808.
      const int64_t n = std::min(kChunk, frames - at);
      // With 2 channels, frame 2 of channel 1 goes to slot 5, taken from data[frames + at + 2].
      for (int64_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
          interleaved[static_cast<size_t>(i * channels + c)] = data[c * frames + at + i];
      meter->add(interleaved.data(), n);
    }
    figures = meter->figures();
  }
  return report::documentText(render::loudnessJson(figures));
}

// Python's exception for each of ours, from the package's Python half.
void translate(std::exception_ptr p) {
  // The exception classes live in Python code, so they are looked up by name when one is raised.
  // This needs the interpreter's lock, which pybind11 holds when it calls a translator.
  const auto raise = [](const char* type, const std::string& what) {
    py::object errors = py::module_::import("tarnwick._errors");
    PyErr_SetObject(errors.attr(type).ptr(), py::str(what).ptr());
  };
  try {
    // Handlers are tried from the top, so a class derived from another must stand above it. An
    // exception that none of them takes leaves this function, and pybind11 offers it to its next
    // translator.
    if (p) std::rethrow_exception(p);
  } catch (const Died& e) {
    py::object errors = py::module_::import("tarnwick._errors");
    const bool timedOut = e.death.kind == host::IsolatedDeath::TimedOut;
    py::object type = errors.attr(timedOut ? "PluginTimeout" : "PluginCrashed");
    // The exception object is made here and not by Python, so that details can be attached to it
    // first: frames in both cases, death and code only for a crash, as a timeout has neither.
    py::object error = type(e.what());
    error.attr("frames") = e.frames;
    if (!timedOut) {
      error.attr("death") = e.death.text;
      error.attr("code") = e.death.code;
    }
    PyErr_SetObject(type.ptr(), error.ptr());
  } catch (const LoadError& e) {
    raise("PluginLoadError", e.what());
  } catch (const UnknownName& e) {
    PyErr_SetString(PyExc_KeyError, e.what());
  } catch (const BadValue& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const Error& e) {
    raise("Error", e.what());
  }
}

}  // namespace
}  // namespace tarnwick::python

// The name must match both the extension's file name and the name Python imports, or the import
// finds no entry point.
PYBIND11_MODULE(_tarnwick, m) {
  using namespace tarnwick::python;
  namespace host = tarnwick::host;
  m.doc() = "The compiled half of the tarnwick package; use the package itself.";
  // Translators registered later are tried first, so this one comes before pybind11's own handling
  // of standard exceptions.
  py::register_exception_translator(&translate);

  // Held by shared_ptr, so a RenderRequest can share a plug-in with the Python variable that names
  // it. Where a method deals only in C++ values, call_guard releases the lock for the call, as
  // arguments and result are converted outside it. Methods that build or read Python objects
  // themselves release it by hand, around the plug-in call alone.
  py::class_<PluginObject, std::shared_ptr<PluginObject>>(m, "PluginObject")
      .def_static("open", &openObject, py::arg("path"), py::arg("isolated"), py::arg("timeout"))
      .def_static("builtin", &builtinObject)
      .def_property_readonly("path", [](PluginObject& o) { return o.source().path; })
      .def_property_readonly("isolated",
                             [](PluginObject& o) { return o.source().kind == PluginSource::Isolated; })
      .def_property_readonly("timeout", [](PluginObject& o) { return o.source().timeoutSeconds; })
      .def_property_readonly("format", &PluginObject::formatKey)
      .def_property_readonly("name", &PluginObject::name, py::call_guard<py::gil_scoped_release>())
      .def_property_readonly("vendor", &PluginObject::vendor, py::call_guard<py::gil_scoped_release>())
      .def_property_readonly("latency", &PluginObject::latency, py::call_guard<py::gil_scoped_release>())
      .def_property_readonly("tail",
                             [](PluginObject& o) -> py::object {
                               host::PluginTail t;
                               {
                                 py::gil_scoped_release unlocked;
                                 t = o.tail();
                               }
                               // Python sees 0 for no tail, the number of frames for a known one,
                               // infinity for one that never ends, and None for any other answer.
                               switch (t.kind) {
                                 case host::PluginTail::None: return py::int_(0);
                                 case host::PluginTail::Frames: return py::int_(t.frames);
                                 case host::PluginTail::Infinite: return py::float_(INFINITY);
                                 default: return py::none();
                               }
                             })
      .def("parameter_count", &PluginObject::parameterCount, py::call_guard<py::gil_scoped_release>())
      .def("parameter_info",
           [](PluginObject& o, int32_t i) {
             // Filled without the lock, then made into a tuple with it. A parameter without an id
             // has None in that place.
             ParameterInfo info;
             {
               py::gil_scoped_release unlocked;
               info = o.parameterInfo(i);
             }
             return py::make_tuple(info.name, info.label,
                                   info.id ? py::object(py::int_(*info.id)) : py::object(py::none()),
                                   info.symbol);
           })
      .def("parameter_value", &PluginObject::parameterValue, py::call_guard<py::gil_scoped_release>())
      .def("set_parameter_value", &PluginObject::setParameterValue, py::arg("index"),
           py::arg("value"), py::arg("as_setting") = true,
           py::call_guard<py::gil_scoped_release>())
      .def("parameter_display", &PluginObject::parameterDisplay,
           py::call_guard<py::gil_scoped_release>())
      .def("input_count", &PluginObject::inputCount, py::call_guard<py::gil_scoped_release>())
      .def("parameter_names", &PluginObject::parameterNames, py::call_guard<py::gil_scoped_release>())
      .def("find_parameter", &PluginObject::findParameter, py::call_guard<py::gil_scoped_release>())
      .def("process", &process)
      .def("reset", &PluginObject::reset, py::call_guard<py::gil_scoped_release>())
      .def("state",
           [](PluginObject& o) {
             std::vector<uint8_t> bytes;
             {
               // The plug-in's bytes are gathered in a C++ vector first, because the Python bytes
               // object can be made only with the lock held.
               py::gil_scoped_release unlocked;
               bytes = o.state();
             }
             return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
           })
      .def("set_state",
           [](PluginObject& o, const py::bytes& data) {
             // Copied out of the Python object before the lock is released, so the plug-in reads
             // memory of our own.
             const std::string text = data;
             const std::vector<uint8_t> bytes(text.begin(), text.end());
             py::gil_scoped_release unlocked;
             return o.setState(bytes);
           })
      .def("load_preset", &PluginObject::loadPreset, py::call_guard<py::gil_scoped_release>())
      .def("save_preset", &PluginObject::savePreset, py::call_guard<py::gil_scoped_release>());

  // The list fields are converted by copying, on reading as well as on writing. From Python,
  // request.settings.append(x) changes only a temporary list; a whole new list has to be assigned.
  py::class_<RenderRequest>(m, "RenderRequest")
      .def(py::init<>())
      .def_readwrite("input", &RenderRequest::input)
      .def_readwrite("output", &RenderRequest::output)
      .def_readwrite("plugin", &RenderRequest::plugin)
      .def_readwrite("settings", &RenderRequest::settings)
      .def_readwrite("automation", &RenderRequest::automation)
      .def_readwrite("block", &RenderRequest::block)
      .def_readwrite("precision", &RenderRequest::precision)
      .def_readwrite("format", &RenderRequest::format)
      .def_readwrite("bits", &RenderRequest::bits)
      .def_readwrite("tail", &RenderRequest::tail);
  // The whole render runs unlocked, which works because renderFile takes and returns C++ values
  // only.
  m.def("render_file", &renderFile, py::call_guard<py::gil_scoped_release>());

  py::class_<ManifestRequest>(m, "ManifestRequest")
      .def(py::init<>())
      .def_readwrite("manifest", &ManifestRequest::manifest)
      .def_readwrite("output_folder", &ManifestRequest::outputFolder)
      .def_readwrite("status", &ManifestRequest::status)
      .def_readwrite("jobs", &ManifestRequest::jobs)
      .def_readwrite("isolate", &ManifestRequest::isolate)
      .def_readwrite("timeout", &ManifestRequest::timeout)
      .def_readwrite("resume", &ManifestRequest::resume);
  // These three take C++ values too, so several Python threads can each have a job rendering at
  // the same time; ManifestCache has its own lock for that.
  m.def("render_manifest", &renderManifest, py::call_guard<py::gil_scoped_release>());
  m.def("manifest_plan", &manifestPlan, py::call_guard<py::gil_scoped_release>());
  m.def("render_manifest_job", &renderManifestJob, py::call_guard<py::gil_scoped_release>());
  // No call_guard here: loudness handles a NumPy array and releases the lock itself.
  m.def("loudness", &loudness);
  m.attr("max_block") = 65536;
  m.attr("max_channels") = host::kMaxChannels;
}
