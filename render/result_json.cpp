/*
 * Writes render results out in two forms, a JSON document and a JUnit XML text. renderJson joins
 * the plug-in's object, the settings, one fileJson object per result and a tally by resultKey;
 * fileJson builds its parts with sideJson, targetJson and loudnessJson. Measured levels go through
 * level and optional settings through number, because JSON has no NaN or infinity. renderJunit
 * walks the same results on its own and sorts them into failures and errors by how each ended. The
 * functions only read what they are given, so they can be called in any order.
 */
#include "render/result_json.h"

#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "analysis/decibels.h"
#include "platform/decimal_text.h"
#include "render/tail.h"
#include "report/xml_text.h"

namespace tarnwick::render {

using report::Json;

namespace {

// Documents give a number that is not finite as null.
Json number(double value) { return std::isfinite(value) ? Json(value) : Json(); }
// An absent value and one that is not finite both become null, so a reader cannot tell them apart.
Json number(const std::optional<double>& value) { return value ? number(*value) : Json(); }

// A level, in dB or LUFS: null for the level of silence (minus infinity) and
// where there is none; for a stream with samples that are not finite, which
// JSON has no number for, the texts "nan" and "inf".
Json level(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? Json("inf") : Json();
  return value;
}
// Here null covers both silence and a level that was not measured.
Json level(const std::optional<double>& value) { return value ? level(*value) : Json(); }

}  // namespace

// Kept out of the unnamed namespace so that other source files can call it too; sideJson uses it
// for the input and the output alike.
Json loudnessJson(const analysis::LoudnessFigures& figures) {
  Json j = Json::object();
  j["loudnessMeasured"] = figures.loudnessMeasured;
  j["integratedLufs"] = level(figures.integratedLufs);
  j["loudnessRangeLu"] = level(figures.loudnessRangeLu);
  j["samplePeakDbfs"] = level(figures.samplePeakDbfs);
  j["truePeakDbtp"] = level(figures.truePeakDbtp);
  j["nonFiniteSamples"] = figures.nonFiniteSamples;
  return j;
}

namespace {

// Peaks and mean squares are held as linear values and become dBFS only here. With no levels,
// channels is an empty array, not null, while a missing loudness is null.
Json sideJson(const std::vector<ChannelLevel>& levels,
              const std::optional<analysis::LoudnessFigures>& loudness) {
  Json channels = Json::array();
  for (const ChannelLevel& channel : levels)
    channels.push_back({{"peakDbfs", level(analysis::peakDbfs(channel.peak))},
                        {"rmsDbfs", level(analysis::rmsDbfs(channel.meanSquare))}});
  Json j = Json::object();
  j["channels"] = channels;
  j["loudness"] = loudness ? loudnessJson(*loudness) : Json();
  return j;
}

// measured may be the text "nan" or "inf", as it goes through level, whereas limit and tolerance
// are a number or null. Readers have to accept both types for measured.
Json targetJson(const analysis::TargetCheck& check) {
  Json j = Json::object();
  j["kind"] = analysis::kindName(check.kind);
  j["verdict"] = analysis::verdictName(check.verdict);
  j["measured"] = level(check.measured);
  j["limit"] = number(check.limit);
  j["tolerance"] = number(check.tolerance);
  j["reason"] = check.reason;
  return j;
}

}  // namespace

// The ending is looked at before succeeded(), so a crash or a timeout keeps its own key whatever
// the rest of the result says. The keys are also what renderJson looks up in its tally and what
// renderJunit writes as the type, so a renamed key must be changed in renderJson's counts as well.
const char* resultKey(const FileResult& result) {
  switch (result.ending) {
    case FileResult::Ending::Crashed:
      return "crashed";
    case FileResult::Ending::TimedOut:
      return "timed-out";
    case FileResult::Ending::Reported:
      break;
  }
  return result.succeeded() ? "rendered" : "failed";
}

// The object's shape depends on the outcome: a common head, then keys for a child that died or was
// stopped, then keys for a success. Readers should look at "result" before they expect the later
// keys.
Json fileJson(const FileResult& result) {
  Json j = Json::object();
  j["input"] = result.input;
  j["output"] = result.output;
  j["result"] = resultKey(result);
  j["error"] = result.succeeded() ? Json() : Json(result.error);
  j["messages"] = result.messages;
  if (result.ending != FileResult::Ending::Reported) {
    // Where the child that rendered it died or was stopped.
    j["death"] = result.ending == FileResult::Ending::Crashed ? Json(result.death) : Json();
    // Both death and timeLimitSeconds are present for either ending, and the one that does not
    // apply is null.
    j["timeLimitSeconds"] =
        result.ending == FileResult::Ending::TimedOut ? Json(result.timeLimitSeconds) : Json();
    j["duringSetUp"] = result.duringSetUp;
    // The same field is written as "frames" for a success; here it says how far the render got
    // before it ended.
    j["framesDone"] = result.frames;
  }
  // What follows describes a finished output, so for a file that did not succeed those keys are
  // absent rather than null.
  if (!result.succeeded()) return j;
  j["sampleRate"] = result.sampleRate;
  j["frames"] = result.frames;
  // The rate is tested so that a zero cannot make the quotient infinite or NaN. 96000 frames at
  // 48000 give 2.0 seconds.
  j["seconds"] = result.sampleRate > 0 ? Json(double(result.frames) / result.sampleRate) : Json();
  j["tail"] = result.tail
                  ? Json{{"frames", result.tail->frames},
                         {"seconds", result.sampleRate > 0
                                         ? Json(double(result.tail->frames) / result.sampleRate)
                                         : Json()},
                         {"end", tailEndName(result.tail->end)}}
                  : Json();
  j["format"] = files::describeFormat(result.outputFormat);
  j["renderSeconds"] = number(result.seconds);
  j["processingSeconds"] = number(result.processingSeconds);
  j["in"] = sideJson(result.inputLevels, result.inputLoudness);
  j["out"] = sideJson(result.outputLevels, result.outputLoudness);
  // Starts as an array so that a file with no target checks gets [] and not null.
  Json targets = Json::array();
  for (const analysis::TargetCheck& check : result.targetChecks)
    targets.push_back(targetJson(check));
  j["targets"] = targets;
  j["missedTarget"] = result.missedTarget();
  // Without normalisation the key is left out altogether.
  if (result.normalization) {
    const Normalization& n = *result.normalization;
    Json album = Json();
    // album stays null for a file given its own gain. Its gainDb is null when no gain was applied,
    // while the file's own gainDb below is then 0 and its gainFactor 1.
    if (!n.albumMode.empty())
      album = {{"mode", n.albumMode},
               {"files", n.albumFiles},
               {"unscaledLufs", level(n.albumLufs)},
               {"gainDb", n.gain.applied ? Json(n.gain.gainDb) : Json()}};
    // gainFactor is the multiplier for sample amplitudes, hence the division by 20: a gain of 20
    // dB gives 10, and one of -6 dB about 0.501. shortfallLu is a number only when the ceiling
    // held the gain back: a target of -16 with -17.2 expected gives 1.2.
    j["normalization"] = {{"targetLufs", n.targetLufs},
                          {"ceilingDbtp", n.ceilingDbtp},
                          {"unscaledLufs", level(n.unscaledLufs)},
                          {"unscaledTruePeakDbtp", level(n.unscaledTruePeakDbtp)},
                          {"applied", n.gain.applied},
                          {"gainDb", n.gain.gainDb},
                          {"gainFactor", std::pow(10.0, n.gain.gainDb / 20.0)},
                          {"limitedByCeiling", n.gain.limitedByCeiling},
                          {"expectedLufs", level(n.gain.expectedLufs)},
                          {"shortfallLu", n.gain.limitedByCeiling && n.gain.expectedLufs
                                              ? Json(n.targetLufs - *n.gain.expectedLufs)
                                              : Json()},
                          {"note", n.gain.note.empty() ? Json() : Json(n.gain.note)},
                          {"album", album}};
  }
  return j;
}

// Turns the facts into JSON and passes them on. The conditional's type, std::optional<Json>, is
// what selects the other overload, so this one does not call itself.
Json renderJson(const std::string& tool, const std::optional<report::PluginFacts>& plugin,
                const RenderSettings& settings, const std::vector<FileResult>& results) {
  return renderJson(tool, plugin ? std::optional<Json>(report::pluginJson(*plugin)) : std::nullopt,
                    settings, results);
}

Json renderJson(const std::string& tool, const std::optional<Json>& plugin,
                const RenderSettings& settings, const std::vector<FileResult>& results) {
  Json document = report::document(tool);
  // With no plug-in object to show, the document still names the path that was asked for.
  document["plugin"] = plugin ? *plugin : Json{{"path", settings.pluginPath}};

  Json s = Json::object();
  s["precision"] = settings.doublePrecision ? 64 : 32;
  s["block"] = settings.block;
  s["mono"] = settings.mono;
  s["format"] = settings.outputFormat.format.empty() ? Json() : Json(settings.outputFormat.format);
  s["bits"] = settings.outputFormat.bits.empty() ? Json() : Json(settings.outputFormat.bits);
  // A number of seconds when a length was asked for, otherwise a text, so readers must expect
  // either type.
  s["tail"] = settings.tail.mode == TailRequest::Length ? Json(settings.tail.seconds)
                                                        : Json(tailText(settings.tail));
  s["maxTailSeconds"] = settings.tail.maxSeconds;
  s["targetLufs"] = number(settings.targets.integratedLufs);
  s["toleranceLu"] = number(settings.targets.toleranceLu);
  s["maxTruePeakDbtp"] = number(settings.targets.maxTruePeakDbtp);
  s["normalizeLufs"] = number(settings.normalize.targetLufs);
  // Off becomes null here, as albumModeName would give an empty text for it.
  s["album"] = settings.normalize.album == NormalizeRequest::Album::Off
                   ? Json()
                   : Json(albumModeName(settings.normalize.album));
  document["settings"] = s;

  Json files = Json::array();
  size_t missed = 0;
  // Not const, because the lookups for the counts insert a zero for a key no result had; every
  // count is thus written even when results is empty.
  std::map<std::string, size_t> byResult;
  for (const FileResult& result : results) {
    files.push_back(fileJson(result));
    ++byResult[resultKey(result)];
    // Adds 0 or 1. Such a file has succeeded and is counted under its result as well, so
    // missedTargets is not a further share of the total: the other four counts alone add up to
    // files.
    missed += result.succeeded() && result.missedTarget();
  }
  document["files"] = files;
  document["counts"] = {{"files", results.size()},           {"rendered", byResult["rendered"]},
                        {"failed", byResult["failed"]},      {"crashed", byResult["crashed"]},
                        {"timedOut", byResult["timed-out"]}, {"missedTargets", missed}};
  return document;
}

// The first pass makes the totals, since they stand in the opening tags ahead of the test cases.
// One file rendered, one failed and one crashed give tests 3, failures 1 and errors 1.
std::string renderJunit(const std::string& tool, const RenderSettings& settings,
                        const std::vector<FileResult>& results) {
  size_t failures = 0, errors = 0;
  double total = 0;
  for (const FileResult& result : results) {
    failures += !result.succeeded() && result.ending == FileResult::Ending::Reported;
    errors += result.ending != FileResult::Ending::Reported;
    total += result.seconds;
  }
  // Built once for both testsuites and testsuite, which agree because there is a single suite. No
  // space is written before an attribute here, so xmlAttribute has to supply it.
  const std::string counts = report::xmlAttribute("tests", std::to_string(results.size())) +
                             report::xmlAttribute("failures", std::to_string(failures)) +
                             report::xmlAttribute("errors", std::to_string(errors)) +
                             report::xmlAttribute("skipped", "0") +
                             report::xmlAttribute("time", platform::fixedText(total, 3));
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites" + report::xmlAttribute("name", tool + " render") + counts + ">\n";
  xml += "  <testsuite" + report::xmlAttribute("name", settings.pluginPath) + counts + ">\n";
  for (const FileResult& result : results) {
    xml += "    <testcase" + report::xmlAttribute("name", result.input) +
           report::xmlAttribute("classname", "render") +
           report::xmlAttribute("time", platform::fixedText(result.seconds, 3));
    std::string messages;
    for (const std::string& m : result.messages) messages += m + "\n";
    // A file that could not be rendered is a failure; one whose child the
    // plug-in killed or that was stopped at a time limit, an error.
    std::string body;
    // missedTarget() is not consulted, so a missed target does not by itself mark a test case; the
    // JSON document is where it shows.
    if (!result.succeeded()) {
      const char* element = result.ending == FileResult::Ending::Reported ? "failure" : "error";
      body += std::string("      <") + element + report::xmlAttribute("message", result.error) +
              report::xmlAttribute("type", resultKey(result)) + ">" +
              report::xmlText(result.error, false) + "</" + element + ">\n";
    }
    // Messages are written for successful files too, after the failure or error element if there
    // is one.
    if (!messages.empty())
      body += "      <system-out>" + report::xmlText(messages, false) + "</system-out>\n";
    // Finishes the tag left open above: an empty body closes it at once, otherwise the body goes
    // inside and a closing tag follows.
    xml += body.empty() ? "/>\n" : ">\n" + body + "    </testcase>\n";
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

}  // namespace tarnwick::render
