/*
 * Turns a text with one JSON job a line into jobs that carry their own settings, and stops at the
 * first fault found, before a render has begun. loadManifest takes the lines from
 * readManifestLines, lays the fields of a line over a copy of the base settings, and then compares
 * the files of the whole batch with one another. The jobs it returns go to
 * checkManifestParameters, which loads the plug-ins and tries the settings on them, and to
 * makeOutputFolders, which changes the disk and so belongs after the checks. Faults leave as
 * RenderErrors, whose flag is true for a usage error.
 */
#include "render/manifest.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "files/output_file.h"
#include "host/formats.h"
#include "platform/child_process.h"
#include "platform/decimal_text.h"
#include "platform/utf8_paths.h"
#include "render/tail.h"

namespace tarnwick::render {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Puts the place in front of the reason, as in "jobs.txt:3: ...", with the usage flag set.
RenderError lineError(const std::string& path, size_t line, const std::string& what) {
  return RenderError(path + ":" + std::to_string(line) + ": " + what, true);
}

// Empty text counts as blank too, since the search finds nothing in it.
bool isBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\f\v") == std::string::npos;
}

// The byte offset of the first byte that is not part of well-formed UTF-8,
// or npos.
size_t invalidUtf8At(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    size_t length = 0;
    // These bounds hold for the second byte only; the later ones may be anything from 0x80 to
    // 0xBF. The narrower bounds below shut out overlong forms, as E0 80 80 would be, and code
    // points above U+10FFFF, as F4 90 80 80 would be.
    unsigned char low = 0x80, high = 0xBF;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    // A sequence cut off by the end of the text is reported at its first byte, and the reads below
    // stay inside the text.
    if (i + length > n) return i;
    if (s[i + 1] < low || s[i + 1] > high) return i;
    for (size_t k = 2; k < length; ++k)
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return i;
    i += length;
  }
  return std::string::npos;
}

// An absolute path, or a path with no folder to go by, stays as it was spelled. Otherwise the two
// are joined and tidied as text, without a look at the disk: "jobs" and "../a.wav" give "a.wav".
std::string resolved(const std::string& folder, const std::string& path) {
  const fs::path p = fs::u8path(path);
  if (p.is_absolute() || folder.empty()) return path;
  return (fs::u8path(folder) / p).lexically_normal().u8string();
}

std::string numberText(double value) {
  // Enough digits that the value read back is the one written.
  return platform::generalText(value, 17);
}

}  // namespace

std::vector<ManifestLine> readManifestLines(const std::string& path) {
  // Binary mode hands over the bytes as they are, so that line ends are dealt with below alike on
  // each platform. The pointer closes the file on the throws too.
  std::unique_ptr<FILE, int (*)(FILE*)> file(platform::openFile(path, "rb"), &std::fclose);
  if (!file)
    throw RenderError("cannot read the manifest " + path + ": " + std::strerror(errno), true);
  std::vector<ManifestLine> lines;
  std::string text;
  size_t number = 1;
  bool tooLong = false;
  // Ends the current line: checks it, keeps it unless it is blank, and makes ready for the next.
  // It reads text, number and tooLong as the loop below left them.
  const auto take = [&] {
    if (tooLong)
      throw lineError(path, number,
                      "the line is longer than " + std::to_string(kMaxManifestLineBytes >> 20) +
                          " MiB; a manifest holds one job a line");
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // Some editors start a UTF-8 file with a byte order mark.
    if (number == 1 && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    if (const size_t at = invalidUtf8At(text); at != std::string::npos)
      throw lineError(path, number,
                      "the line is not UTF-8 (at byte " + std::to_string(at + 1) + ")");
    if (!isBlank(text)) lines.push_back({number, text});
    text.clear();
    // Blank lines are counted too, so that messages give the line an editor shows.
    ++number;
  };
  std::vector<char> buffer(1 << 16);
  size_t got = 0;
  // True while bytes have come in since the last line end. A last line without a '\n' is then
  // still taken, and a file that ends in '\n' gets no extra line.
  bool pending = false;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
    for (size_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        take();
        pending = false;
        continue;
      }
      pending = true;
      if (text.size() >= kMaxManifestLineBytes + 1)  // room for a '\r'
        tooLong = true;
      else
        text.push_back(c);
    }
    // The throw for a line that is too long comes at the end of the buffer at the latest, so a
    // huge file without line ends is not read through. Nothing has to clear tooLong, since take
    // does not return once it is set.
    if (tooLong) take();
  }
  // fread gives 0 both at the end and on a failure. This comes before the last line is taken, so
  // that a line cut short by a failed read is not reported as bad JSON.
  if (std::ferror(file.get()))
    throw RenderError("cannot read the manifest " + path + ": a read failed", true);
  if (pending) take();
  return lines;
}

std::vector<ManifestJob> loadManifest(const std::string& path, const RenderSettings& base,
                                      const std::string& outputFolder) {
  const std::vector<ManifestLine> lines = readManifestLines(path);
  if (lines.empty()) throw RenderError("the manifest " + path + " holds no jobs", true);
  // Empty for a bare name such as "jobs.txt"; resolved then leaves the paths relative to the
  // working directory.
  const std::string folder = fs::u8path(path).parent_path().u8string();
  static const std::set<std::string> kFields = {"in",     "out",  "set",   "automate",
                                                "preset", "tail", "plugin"};
  std::vector<ManifestJob> jobs;
  jobs.reserve(lines.size());
  for (const ManifestLine& line : lines) {
    const auto fault = [&](const std::string& what) { return lineError(path, line.number, what); };
    Json j = Json::parse(line.text, nullptr, false);
    if (j.is_discarded()) {
      // Parsed again for the reason, which the quiet parse does not give.
      std::string reason = "not JSON";
      try {
        const Json parsed = Json::parse(line.text);
        (void)parsed;
      } catch (const Json::exception& e) {
        reason = e.what();
        // The library starts its messages with a tag in square brackets, which is cut off here.
        if (const size_t at = reason.find("] "); at != std::string::npos)
          reason = reason.substr(at + 2);
      }
      throw fault("bad JSON: " + reason);
    }
    if (!j.is_object()) throw fault("a job is a JSON object, as {\"in\": ..., \"out\": ...}");
    for (const auto& [key, value] : j.items()) {
      (void)value;
      // Refused rather than passed over, so that a misspelt field does not quietly render with the
      // base settings.
      if (!kFields.count(key))
        throw fault("unknown field \"" + key +
                    "\" (a job has in, out, set, automate, preset, tail and plugin)");
    }
    // Fetches a string field. A missing one gives "" if it is not required; one that is there has
    // to be a non-empty string either way, so "" is no way to switch a base setting off.
    const auto text = [&](const char* key, bool required) -> std::string {
      if (!j.contains(key)) {
        if (required) throw fault(std::string("the job has no \"") + key + "\"");
        return {};
      }
      if (!j[key].is_string() || j[key].get<std::string>().empty())
        throw fault(std::string("\"") + key + "\" is to be a non-empty string");
      return j[key].get<std::string>();
    };
    ManifestJob m;
    m.number = jobs.size();
    m.line = line;
    // A copy for this job alone, so that changes to it reach neither base nor the other jobs.
    auto settings = std::make_shared<RenderSettings>(base);
    m.job.input = resolved(folder, text("in", true));
    const std::string out = text("out", true);
    // Compared as written, since resolved could put a folder in front of it.
    if (out == "-")
      throw fault("\"out\" is a file; a manifest's jobs do not write to standard output");
    // outputFolder is used as given, not taken relative to the manifest's folder.
    m.job.output = resolved(outputFolder.empty() ? folder : outputFolder, out);
    m.job.intoFolder = true;
    if (j.contains("plugin")) {
      // The line's own plug-in is the file it names, not the batch's instances.
      settings->pluginPath = resolved(folder, text("plugin", false));
      settings->openInstance = nullptr;
    }
    if (j.contains("preset")) settings->preset = resolved(folder, text("preset", false));
    if (j.contains("set")) {
      if (!j["set"].is_object()) throw fault("\"set\" is to be an object of NAME: VALUE");
      for (const auto& [name, value] : j["set"].items()) {
        if (!value.is_number())
          throw fault("\"set\": the value of \"" + name + "\" is to be a number");
        // Added behind the settings base holds, whereas "automate" below starts from an empty
        // list.
        settings->settings.push_back(name + "=" + numberText(value.get<double>()));
      }
    }
    if (j.contains("automate")) {
      if (!j["automate"].is_array())
        throw fault("\"automate\" is to be an array of \"NAME=VALUE@TIME\"");
      // The line's list takes the place of base's as a whole, so an empty array leaves the job
      // with no automation.
      settings->automation.clear();
      for (const Json& change : j["automate"]) {
        if (!change.is_string())
          throw fault("\"automate\" is to be an array of \"NAME=VALUE@TIME\"");
        settings->automation.push_back(change.get<std::string>());
      }
    }
    if (j.contains("tail")) {
      const Json& tail = j["tail"];
      // A number goes through the same parser as a string and so meets the same limits. Another
      // JSON type, such as true or null, leaves this empty and gets the message below.
      std::optional<TailRequest> request;
      if (tail.is_string())
        request = parseTail(tail.get<std::string>(), settings->tail);
      else if (tail.is_number())
        request = parseTail(numberText(tail.get<double>()), settings->tail);
      if (!request)
        throw fault("\"tail\" takes \"none\", \"auto\" or a number of seconds from 0 to " +
                    platform::generalText(kMaxTailSeconds));
      settings->tail = *request;
    }
    m.job.settings = std::move(settings);
    jobs.push_back(std::move(m));
  }

  // No output may be another job's, an input, a preset, a plug-in's file or
  // the manifest, by identity, so that links are caught too.
  std::map<std::string, std::string> readFiles;  // identity -> what it is
  // emplace keeps the first description of a file, so an input that two jobs share is named as the
  // earlier job's.
  const auto note = [&](const std::string& file, const std::string& what) {
    readFiles.emplace(files::fileIdentity(file), what);
  };
  // The read files are gathered from the whole batch before an output is looked at, since an
  // output may be the input of a later job. Jobs therefore cannot be chained: if job 0 writes
  // b.wav and job 1 reads it, job 0 is refused.
  note(path, "the manifest");
  std::set<std::string> plugins;
  for (const ManifestJob& m : jobs) {
    note(m.job.input, "the input of job " + std::to_string(m.number) + " (line " +
                          std::to_string(m.line.number) + ")");
    if (!m.job.settings->preset.empty()) note(m.job.settings->preset, "a preset");
    // The insert succeeds once for a path, so a plug-in that many jobs share is asked for its
    // files once.
    if (!m.job.settings->pluginPath.empty() && plugins.insert(m.job.settings->pluginPath).second)
      for (const std::string& file : host::pluginFiles(m.job.settings->pluginPath))
        note(file, "a plug-in's file");
  }
  // Points into jobs, which must not grow from here on.
  std::map<std::string, const ManifestJob*> outputs;
  for (const ManifestJob& m : jobs) {
    const std::string identity = files::fileIdentity(m.job.output);
    if (auto it = readFiles.find(identity); it != readFiles.end())
      throw lineError(path, m.line.number, "the output " + m.job.output + " is " + it->second);
    // When the identity is taken already, it is the entry of the earlier job, which the message
    // names.
    const auto [it, added] = outputs.emplace(identity, &m);
    if (!added)
      throw lineError(path, m.line.number,
                      "the output " + m.job.output + " is job " +
                          std::to_string(it->second->number) + "'s too (line " +
                          std::to_string(it->second->line.number) + ")");
  }
  return jobs;
}

void checkManifestParameters(const std::string& path, const std::vector<ManifestJob>& jobs,
                             bool isolated, [[maybe_unused]] double loadSeconds) {
  // By the file that names the plug-in, the batch's instance maker apart
  // from a line's own plug-in of the same file.
  std::map<std::pair<std::string, bool>, std::vector<const ManifestJob*>> byPlugin;
  for (const ManifestJob& m : jobs)
    byPlugin[{m.job.settings->pluginPath, bool(m.job.settings->openInstance)}].push_back(&m);
  // Goes in the order of the map's keys, so the fault reported is not necessarily the one on the
  // lowest line of the manifest.
  for (const auto& [key, its] : byPlugin) {
    // Named in the messages of the process that loads it (not on Windows).
    [[maybe_unused]] const std::string& plugin = key.first;
    // The first job of this plug-in whose settings it refuses, by line and
    // reason; a line of 0 for a plug-in that does not load.
    const auto check = [&, &its = its]() -> std::pair<size_t, std::string> {
      std::string error;
      // One instance serves the whole group. The first job's settings can make it, because the
      // group shares the path and whether openInstance is set.
      std::unique_ptr<host::Plugin> p = makeInstance(*its.front()->job.settings, error);
      if (!p) return {0, error};
      for (const ManifestJob* m : its) {
        try {
          checkSettings(*p, *m->job.settings);
        } catch (const RenderError& e) {
          return {m->line.number, e.what()};
        }
      }
      return {0, ""};
    };
    // Three outcomes: 0 and no text when the settings are accepted, 0 and a reason when the
    // plug-in does not load, and a line such as 7 with a reason when that line's settings are
    // refused.
    std::pair<size_t, std::string> verdict;
#ifndef _WIN32
    if (isolated) {
      platform::ChildProcess child;
      std::string error;
      if (!child.start(
              64,  // none is needed, but the mapping may not be empty
              [&](const platform::ChildLink& link) {
                // The child exits with 0 even when settings are refused: the verdict travels in
                // the message, and the status says only that the check ran to its end.
                const auto [line, reason] = check();
                platform::sendToParent(link, Json{{"line", line}, {"error", reason}}.dump() + "\n");
                return 0;
              },
              "", "", error))
        throw RenderError("cannot start a process to load " + plugin + " in: " + error, false);
      // The limit counts from here and covers the trying of the settings as well as the loading.
      const auto started = std::chrono::steady_clock::now();
      while (child.end().kind == platform::ChildEnd::Running) {
        platform::waitForChildren({&child}, 100);
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - started;
        // Asked again whether it runs, so that a child that ended during the wait is judged by its
        // reply and not by the clock.
        if (loadSeconds > 0 && waited.count() > loadSeconds &&
            child.end().kind == platform::ChildEnd::Running) {
          child.kill();
          // Waits until the end of the child has been seen, so that the throw does not leave it
          // running.
          while (child.end().kind == platform::ChildEnd::Running)
            platform::waitForChildren({&child}, 10);
          throw RenderError(plugin + ": the plug-in took longer than " +
                                platform::generalText(loadSeconds) +
                                " s to load while its parameters were looked at",
                            false);
        }
      }
      // A child that died may have sent nothing or half a reply. The quiet parse then gives a
      // value that is no object, which the next test catches.
      const Json reply = Json::parse(child.received(), nullptr, false);
      if (child.end().kind != platform::ChildEnd::Exited || !reply.is_object())
        throw RenderError(plugin +
                              ": the plug-in's process ended while its parameters were looked "
                              "at (" +
                              (child.end().kind == platform::ChildEnd::Died
                                   ? platform::deathText(child.end().code)
                                   : "exit status " + std::to_string(child.end().code)) +
                              ")",
                          false);
      verdict = {reply["line"].get<size_t>(), reply["error"].get<std::string>()};
    } else
#endif
    {
      (void)isolated;
      // Loads the plug-in in this process, which on Windows happens whatever isolated says.
      verdict = check();
    }
    // The reason is tested before the line, since a line of 0 stands for success as well as for a
    // failed load.
    if (verdict.second.empty()) continue;
    if (verdict.first == 0) throw RenderError(verdict.second, false);
    throw lineError(path, verdict.first, verdict.second);
  }
}

void makeOutputFolders(const std::vector<ManifestJob>& jobs) {
  std::set<std::string> made;
  for (const ManifestJob& m : jobs) {
    const std::string folder = fs::u8path(m.job.output).parent_path().u8string();
    // A bare file name has no folder to make, and a folder shared by several jobs is made once.
    if (folder.empty() || !made.insert(folder).second) continue;
    std::error_code failed;
    // A folder that is there already is no error. Folders made before a failure are left in place.
    fs::create_directories(fs::u8path(folder), failed);
    if (failed)
      throw RenderError("cannot make the folder " + folder + ": " + failed.message(), false);
  }
}

}  // namespace tarnwick::render
