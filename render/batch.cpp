#include "render/batch.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "files/output_file.h"
#include "platform/utf8_paths.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarnwick::render {

namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
constexpr char kSeparator = '\\';
#else
constexpr const char* kSeparators = "/";
constexpr char kSeparator = '/';
#endif

std::string fileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Two names that give one file in the folder: on Windows, letter case
// does not tell names apart, in any script. The system's own upper-casing
// without a language's rules is the one its file systems compare names by.
std::string nameKey(std::string name) {
#ifdef _WIN32
  const std::wstring wide = platform::widened(name);
  if (wide.empty()) return name;
  std::wstring upper(wide.size(), L'\0');
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(),
                              static_cast<int>(wide.size()), upper.data(),
                              static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (n > 0) {
    upper.resize(static_cast<size_t>(n));
    return platform::narrowed(upper);
  }
#endif
  return name;
}

static_assert(kMaxWorkers < files::kMaxPendingOutputs,
              "every worker's output in progress is kept track of");

// Whether a file can be made in folder: a temporary one is made and removed
// again (the name it is for is never written).
void checkWritable(const std::string& folder, const std::string& prefix) {
  const std::string probe = prefix + ".tarnwick-probe";
  try {
    files::OutputFile output(probe);
    output.open();
  } catch (const files::FileError& e) {
    std::string reason = e.what();
    const size_t colon = reason.find(": ", std::string("cannot write ").size() + probe.size());
    if (colon != std::string::npos) reason = reason.substr(colon + 2);
    throw RenderError("cannot write into the folder " + folder + ": " + reason, false);
  }
}

// name with its extension, if any, replaced by extension (without its dot).
std::string withExtension(const std::string& name, const std::string& extension) {
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string lower = extension;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return stem + "." + lower;
}

}  // namespace

FileJob planSingle(const std::string& input, const std::string& output,
                   const std::string& savePreset) {
  if (files::sameFile(input, output))
    throw RenderError("the output " + output + " is the input file; render never writes over its input",
                      true);
  if (!savePreset.empty() && (files::sameFile(savePreset, input) || files::sameFile(savePreset, output)))
    throw RenderError("--save-preset " + savePreset + " names the input or the output file", true);
  return FileJob{input, output, savePreset};
}

std::vector<FileJob> planBatch(const std::vector<std::string>& inputs, const std::string& folder,
                               const std::string& extension) {
  bool isFolder = false;
  // A folder that does not exist is made, once nothing else is refused, in
  // a folder that does.
  const bool exists = platform::pathExists(folder, &isFolder);
  if (!exists) {
    std::string trimmed = folder;
    while (trimmed.size() > 1 && std::string(kSeparators).find(trimmed.back()) != std::string::npos)
      trimmed.pop_back();
    const std::string parent = platform::directoryOf(trimmed);
    bool parentIsFolder = false;
    if (!platform::pathExists(parent, &parentIsFolder) || !parentIsFolder)
      throw RenderError("cannot write into the folder " + folder +
                            ": there is no such folder, nor the folder " + parent +
                            " to make it in",
                        false);
  }
  if (exists && !isFolder)
    throw RenderError("cannot write into the folder " + folder + ": it is not a folder", false);
  const bool ends =
      !folder.empty() && std::string(kSeparators).find(folder.back()) != std::string::npos;
  const std::string prefix = ends ? folder : folder + kSeparator;

  std::vector<FileJob> jobs;
  std::map<std::string, std::string> inputByName;      // output name -> the input written there
  std::map<std::string, std::string> inputByIdentity;  // file identity -> the input that has it
  for (const std::string& input : inputs) {
    if (platform::pathExists(input, &isFolder) && isFolder)
      throw RenderError("the input " + input + " is a folder; name the files in it", true);
    const std::string name =
        extension.empty() ? fileNameOf(input) : withExtension(fileNameOf(input), extension);
    const auto [at, isNew] = inputByName.emplace(nameKey(name), input);
    if (!isNew)
      throw RenderError("the inputs " + at->second + " and " + input +
                            " would both be written to " + prefix + name,
                        true);
    inputByIdentity.emplace(files::fileIdentity(input), input);
    jobs.push_back({input, prefix + name, {}, true});
  }
  std::map<std::string, std::string> outputByIdentity;  // file identity -> the output that has it
  for (const FileJob& job : jobs) {
    const std::string identity = files::fileIdentity(job.output);
    const auto same = inputByIdentity.find(identity);
    if (same != inputByIdentity.end())
      throw RenderError("the output " + job.output + " is the input " + same->second +
                            "; render never writes over its input",
                        true);
    const auto [other, isNew] = outputByIdentity.emplace(identity, job.output);
    if (!isNew)
      throw RenderError("the outputs " + other->second + " and " + job.output +
                            " are one file (a link or a hard link); one render would be lost",
                        true);
    // The folder was named, not a FIFO or a device in it, which would wait
    // for a reader while every file waits behind it.
    try {
      const files::OutputFile output(job.output);
      if (output.direct())
        throw RenderError("the output " + job.output + " is " + output.kind() +
                              "; a batch writes files into " + folder +
                              ": remove it, or render that input alone",
                          true);
    } catch (const files::ProtectedFileError& e) {
      throw RenderError(e.what(), true);
    } catch (const files::FileError&) {
      // What cannot be written fails that file alone, when it is set up.
    }
  }
  if (!exists) {
    std::string reason;
    if (!platform::makeFolder(folder, reason))
      throw RenderError("cannot make the folder " + folder + ": " + reason, false);
  }
  checkWritable(folder, prefix);
  return jobs;
}

std::vector<FileResult> renderBatch(const std::vector<FileJob>& jobs,
                                    const RenderSettings& settings, int workers,
                                    BatchListener& listener) {
  const size_t count = jobs.size();
  std::vector<FileResult> results;
  if (count == 0) return results;
  workers = std::clamp(workers, 1, static_cast<int>(std::min<size_t>(count, kMaxWorkers)));
  if (settings.normalize.album != NormalizeRequest::Album::Off && count > kMaxAlbumFiles)
    throw RenderError("an album of " + std::to_string(count) +
                          " files: one process holds at most " + std::to_string(kMaxAlbumFiles) +
                          " files' outputs until the album's gain is known; give --isolate for "
                          "more",
                      true);

  BatchProgress progress;
  progress.files = count;
  int32_t rate = -1;
  for (const FileJob& job : jobs) {
    int32_t fileRate = 0;
    progress.framesTotal += std::max<int64_t>(0, announcedLength(job.input, fileRate));
    if (fileRate > 0) rate = rate < 0 || rate == fileRate ? fileRate : 0;
  }
  progress.sampleRate = std::max(rate, 0);

  std::vector<std::unique_ptr<FileRender>> renders(count);
  std::vector<bool> done(count, false);
  std::atomic<int64_t> framesDone{0};

  // The workers take set-up files from `ready` and hand them back through
  // `rendered`.
  std::mutex lock;
  std::condition_variable readyChanged, renderedChanged;
  std::deque<size_t> ready, rendered;
  bool closing = false;
  struct Workers {
    std::vector<std::thread> threads;
    std::function<void()> close;
    ~Workers() {
      close();
      for (std::thread& t : threads) t.join();
    }
  } pool;
  pool.close = [&] {
    std::lock_guard<std::mutex> hold(lock);
    closing = true;
    readyChanged.notify_all();
  };
  for (int w = 0; w < workers; ++w)
    pool.threads.emplace_back([&] {
      std::unique_lock<std::mutex> hold(lock);
      for (;;) {
        readyChanged.wait(hold, [&] { return closing || !ready.empty(); });
        if (ready.empty()) return;
        const size_t index = ready.front();
        ready.pop_front();
        hold.unlock();
#ifdef _WIN32
        // The Windows C library keeps rand()'s generator per thread, and a
        // single render's processing runs on a new thread, whose generator
        // starts as srand(1) leaves it: so does each file's here, and a
        // plug-in that draws from it while processing renders each file as
        // alone.
        std::srand(1);
#endif
        renders[index]->render(framesDone);
        hold.lock();
        rendered.push_back(index);
        renderedChanged.notify_one();
      }
    });

  size_t next = 0, inFlight = 0;
  auto report = [&] {
    while (results.size() < next && done[results.size()]) {
      const size_t index = results.size();
      results.push_back(renders[index]->result());
      renders[index].reset();
      listener.finished(results.back());
    }
    progress.filesDone = results.size();
    progress.framesDone = framesDone.load();
    listener.progress(progress);
  };
  std::exception_ptr stopped;
  for (;;) {
    while (!stopped && next < count && inFlight < static_cast<size_t>(workers)) {
      auto render = std::make_unique<FileRender>(jobs[next]);
      bool ok = false;
      try {
        ok = render->setUp(settingsFor(jobs[next], settings));
      } catch (const RenderError&) {
        stopped = std::current_exception();
        break;
      }
      renders[next] = std::move(render);
      if (ok) {
        std::lock_guard<std::mutex> hold(lock);
        ready.push_back(next);
        readyChanged.notify_one();
        ++inFlight;
      } else {
        renders[next]->finish();
        done[next] = true;
        listener.ended(next, renders[next]->result());
      }
      ++next;
      report();
    }
    if (inFlight == 0) break;
    std::deque<size_t> finished;
    {
      std::unique_lock<std::mutex> hold(lock);
      renderedChanged.wait_for(hold, std::chrono::milliseconds(100),
                               [&] { return !rendered.empty(); });
      finished.swap(rendered);
    }
    for (size_t index : finished) {
      if (renders[index]->awaitingGain()) {
        // Its gain waits for every file of the album.
        renders[index]->releaseInstance();
        --inFlight;
        continue;
      }
      renders[index]->finish();
      done[index] = true;
      listener.ended(index, renders[index]->result());
      --inFlight;
    }
    report();
  }
  if (stopped) std::rethrow_exception(stopped);
  if (settings.normalize.album != NormalizeRequest::Album::Off) {
    std::vector<size_t> album;
    for (size_t i = 0; i < count; ++i)
      if (!done[i] && renders[i] && renders[i]->awaitingGain()) album.push_back(i);
    std::vector<const UnscaledFigures*> figures;
    for (size_t i : album) figures.push_back(&renders[i]->unscaledFigures());
    const AlbumGain gain = albumGain(figures, settings.normalize);
    for (size_t i : album) {
      renders[i]->applyGain(gain.decision, gain.album);
      renders[i]->finish();
      done[i] = true;
      listener.ended(i, renders[i]->result());
      report();
    }
  }
  return results;
}

}  // namespace tarnwick::render
