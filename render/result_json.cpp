#include "render/result_json.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "analysis/decibels.h"
#include "render/tail.h"

namespace tarnwick::render {

using report::Json;

namespace {

// Documents give a number that is not finite as null.
Json number(double value) { return std::isfinite(value) ? Json(value) : Json(); }
Json number(const std::optional<double>& value) { return value ? number(*value) : Json(); }

// A level, in dB or LUFS: null for the level of silence (minus infinity) and
// where there is none; for a stream with samples that are not finite, which
// JSON has no number for, the texts "nan" and "inf".
Json level(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? Json("inf") : Json();
  return value;
}
Json level(const std::optional<double>& value) { return value ? level(*value) : Json(); }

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

Json fileJson(const FileResult& result) {
  Json j = Json::object();
  j["input"] = result.input;
  j["output"] = result.output;
  j["result"] = result.succeeded() ? "rendered" : "failed";
  j["error"] = result.succeeded() ? Json() : Json(result.error);
  j["messages"] = result.messages;
  if (!result.succeeded()) return j;
  j["sampleRate"] = result.sampleRate;
  j["frames"] = result.frames;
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
  Json targets = Json::array();
  for (const analysis::TargetCheck& check : result.targetChecks)
    targets.push_back(targetJson(check));
  j["targets"] = targets;
  j["missedTarget"] = result.missedTarget();
  return j;
}

Json renderJson(const std::string& tool, const std::optional<report::PluginFacts>& plugin,
                const RenderSettings& settings, const std::vector<FileResult>& results) {
  Json document = report::document(tool);
  document["plugin"] = plugin ? report::pluginJson(*plugin) : Json{{"path", settings.pluginPath}};

  Json s = Json::object();
  s["precision"] = settings.doublePrecision ? 64 : 32;
  s["block"] = settings.block;
  s["mono"] = settings.mono;
  s["format"] = settings.outputFormat.format.empty() ? Json() : Json(settings.outputFormat.format);
  s["bits"] = settings.outputFormat.bits.empty() ? Json() : Json(settings.outputFormat.bits);
  s["tail"] = settings.tail.mode == TailRequest::Length ? Json(settings.tail.seconds)
                                                        : Json(tailText(settings.tail));
  s["maxTailSeconds"] = settings.tail.maxSeconds;
  s["targetLufs"] = number(settings.targets.integratedLufs);
  s["toleranceLu"] = number(settings.targets.toleranceLu);
  s["maxTruePeakDbtp"] = number(settings.targets.maxTruePeakDbtp);
  document["settings"] = s;

  Json files = Json::array();
  size_t rendered = 0, missed = 0;
  for (const FileResult& result : results) {
    files.push_back(fileJson(result));
    rendered += result.succeeded();
    missed += result.succeeded() && result.missedTarget();
  }
  document["files"] = files;
  document["counts"] = {{"files", results.size()},
                        {"rendered", rendered},
                        {"failed", results.size() - rendered},
                        {"missedTargets", missed}};
  return document;
}

}  // namespace tarnwick::render
