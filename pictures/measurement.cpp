/*
 * Feeds a plug-in one steady sine per point and stores the RMS levels of what went in and came
 * out. measurePoints lays out the list of points, and measure then starts threads that draw
 * indices from one atomic counter, so that no two of them write the same point. Opening, setting
 * up and destroying instances happen under one mutex, while the processing itself runs in
 * parallel. The calling thread reports progress until the workers have ended, joins them, and
 * throws the first failure they recorded.
 */
#include "pictures/measurement.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "analysis/decibels.h"
#include "host/formats.h"
#include "host/plugin.h"
#include "pictures/table_text.h"
#include "platform/decimal_text.h"
#include "platform/processors.h"

namespace tarnwick::pictures {

namespace {

constexpr double kTwoPi = 6.28318530717958647692;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// What the workers share: the next point to take, the frames rendered, and
// the first failure, after which they stop.
struct Shared {
  std::mutex making;  // instances are made, set up and ended one at a time
  std::atomic<size_t> next{0};
  std::atomic<int64_t> framesDone{0};
  std::atomic<bool> failed{false};
  // Guards running and error, and is the mutex that finished waits with.
  std::mutex state;
  std::condition_variable finished;
  int running = 0;
  std::string error;

  void fail(const std::string& reason) {
    std::lock_guard<std::mutex> lock(state);
    // exchange returns the old flag, so only the first failure stores its reason.
    if (!failed.exchange(true)) error = reason;
  }
};

// One instance's render of one point: the sine into the first two inputs
// (any others get silence), and the levels over the measured second, the
// output's over its first two channels.
void renderPoint(const MeasureRequest& request, MeasurePoint& point, Shared& shared) {
  std::unique_ptr<host::Plugin> plugin;
  auto end = [&] {
    std::lock_guard<std::mutex> lock(shared.making);
    plugin.reset();
  };
  int32_t inputs = 0, outputs = 0;
  {
    std::lock_guard<std::mutex> lock(shared.making);
    std::string error;
    plugin = host::openPlugin(request.plugin, error);
    if (!plugin) throw std::runtime_error(error);
    inputs = plugin->inputCount();
    outputs = plugin->outputCount();
    for (const host::ParameterSetting& s : request.settings) plugin->setParameter(s.index, s.value);
    if (!plugin->prepare(request.sampleRate, kMeasureBlock, false, true, error) ||
        !plugin->start(error)) {
      // making is held here, so the instance is dropped directly: end would lock the same mutex
      // again.
      plugin.reset();
      throw std::runtime_error(request.plugin + ": " + error);
    }
  }
  std::vector<std::vector<float>> in(static_cast<size_t>(std::max(inputs, 0)),
                                     std::vector<float>(kMeasureBlock)),
      out(static_cast<size_t>(std::max(outputs, 0)), std::vector<float>(kMeasureBlock));
  std::vector<float*> inPtr, outPtr;
  for (auto& c : in) inPtr.push_back(c.data());
  for (auto& c : out) outPtr.push_back(c.data());
  // Some plug-ins look at the arrays even with no channels.
  inPtr.push_back(nullptr);
  outPtr.push_back(nullptr);

  const int64_t settle = std::llround(kSettleSeconds * request.sampleRate);
  const int64_t total = pointFrames(request.sampleRate);
  const double amplitude = analysis::sineAmplitude(point.level);
  const size_t fed = std::min<size_t>(in.size(), 2), measured = std::min<size_t>(out.size(), 2);
  const std::vector<host::ParameterChange> noChanges;
  double inEnergy = 0, outEnergy = 0;
  for (int64_t start = 0; start < total && !shared.failed; start += kMeasureBlock) {
    // At 48000 Hz a point has 96000 frames: 187 full blocks and a last one of 256.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(kMeasureBlock, total - start));
    for (int32_t i = 0; i < n; ++i) {
      // The phase comes from the frame's index in the whole render, so the sine runs on unbroken
      // from block to block.
      const float s = static_cast<float>(
          amplitude * std::sin(kTwoPi * point.frequency * double(start + i) / request.sampleRate));
      for (size_t c = 0; c < fed; ++c) in[c][static_cast<size_t>(i)] = s;
      // Counted once per frame, as the fed channels are alike, and from the float the plug-in
      // gets.
      if (start + i >= settle) inEnergy += double(s) * s;
    }
    for (size_t c = fed; c < in.size(); ++c) std::fill(in[c].begin(), in[c].end(), 0.0f);
    plugin->process(inPtr.data(), outPtr.data(), n, noChanges);
    std::string failure;
    if (plugin->processingFailed(failure)) {
      plugin->stop();
      end();
      throw std::runtime_error(request.plugin + ": " + failure);
    }
    // Skips the settling frames: at 48000 Hz the block starting at 47616 counts from its frame
    // 384, earlier blocks not at all, later ones from 0.
    for (int32_t i = std::max<int32_t>(0, static_cast<int32_t>(settle - start)); i < n; ++i)
      for (size_t c = 0; c < measured; ++c)
        outEnergy += double(out[c][static_cast<size_t>(i)]) * out[c][static_cast<size_t>(i)];
    shared.framesDone += n;
  }
  plugin->stop();
  end();
  // A curve of such points would be no curve at all: empty panels.
  if (!std::isfinite(outEnergy))
    throw std::runtime_error(
        request.plugin + ": its output is not finite (NaN or infinite) for a sine at " +
        frequencyName(point.frequency) + " and " + levelName(point.level) + "; nothing is drawn");
  const double frames = double(total - settle);
  point.inputRms = tablePrecision(analysis::rmsDbfs(inEnergy / frames), kLevelDecimals);
  // The mean is over frames and channels, so a signal in one of two channels has half the mean
  // square it has in both. With no outputs the divisor still stays above zero.
  point.outputRms = tablePrecision(
      analysis::rmsDbfs(outEnergy / (frames * double(std::max<size_t>(measured, 1)))),
      kLevelDecimals);
  // Taken from the rounded levels, so that the table's gain agrees with the two levels beside it.
  point.gain = tablePrecision(point.outputRms - point.inputRms, kLevelDecimals);
}

}  // namespace

std::string frequencyName(double hz) {
  return hz >= 1000 ? platform::generalText(hz / 1000) + " kHz" : platform::generalText(hz) + " Hz";
}

std::string levelName(double dbfs) { return platform::generalText(dbfs) + " dBFS"; }

int64_t pointFrames(int32_t sampleRate) {
  // Rounded part by part, as renderPoint rounds the settling time, so that the remainder is
  // exactly the measured frames.
  return std::llround(kSettleSeconds * sampleRate) + std::llround(kMeasureSeconds * sampleRate);
}

std::vector<MeasurePoint> measurePoints(const MeasureGrid& grid, int32_t sampleRate,
                                        std::string& leftOut) {
  const double half = sampleRate / 2.0;
  std::vector<double> levels, frequencies;
  // levelStep must be above zero for this to end. A step of 3 gives 21 levels up to 0, a step of 7
  // stops at -4.
  for (int i = 0; kLowestLevel + i * grid.levelStep <= kHighestLevel; ++i)
    levels.push_back(kLowestLevel + i * grid.levelStep);
  // With octaveFraction 6, k runs from 0 to 59, the last frequency being about 18246 Hz.
  for (int k = 0;
       kLowestFrequency * std::exp2(double(k) / grid.octaveFraction) <= kHighestFrequency; ++k)
    frequencies.push_back(tablePrecision(
        kLowestFrequency * std::exp2(double(k) / grid.octaveFraction), kFrequencyDecimals));

  std::vector<MeasurePoint> points;
  std::vector<std::string> staticLeftOut;
  for (double f : kStaticFrequencies) {
    if (f >= half) {
      staticLeftOut.push_back(frequencyName(f));
      continue;
    }
    for (double level : levels) points.push_back({Curve::Static, f, level});
  }
  size_t responseLeftOut = 0;
  double lowestLeftOut = 0;
  for (double level : kResponseLevels) {
    // The same frequencies drop out at each level, so the count starts again and names them once.
    responseLeftOut = 0;
    for (double f : frequencies) {
      if (f >= half) {
        // Frequencies ascend, so the first one dropped is the lowest. At 32000 Hz and 6 steps an
        // octave, two drop out, from about 16255 Hz.
        if (responseLeftOut++ == 0) lowestLeftOut = f;
        continue;
      }
      points.push_back({Curve::Response, f, level});
    }
  }
  leftOut.clear();
  for (const std::string& f : staticLeftOut) leftOut += (leftOut.empty() ? "" : ", ") + f;
  if (!leftOut.empty()) leftOut += " of the static curve";
  if (responseLeftOut > 0)
    leftOut += (leftOut.empty() ? "" : "; ") + std::to_string(responseLeftOut) +
               " of the response's frequencies, from " + frequencyName(lowestLeftOut) + " up";
  return points;
}

void measure(const MeasureRequest& request, std::vector<MeasurePoint>& points,
             const std::function<void(int64_t framesDone)>& progress) {
  Shared shared;
  auto work = [&] {
    for (size_t i; !shared.failed && (i = shared.next++) < points.size();) {
      try {
        renderPoint(request, points[i], shared);
      } catch (const std::exception& e) {
        // An exception leaving a thread's function would end the process, so its text is kept for
        // measure to throw.
        shared.fail(e.what());
      }
    }
    std::lock_guard<std::mutex> lock(shared.state);
    --shared.running;
    shared.finished.notify_all();
  };
  const int jobs = std::max(1, std::min<int>(request.jobs, static_cast<int>(points.size())));
  std::vector<std::thread> threads;
  for (int j = 0; j < jobs; ++j) {
    // Held until the thread is counted, so that a worker that ends at once cannot lower running
    // before it was raised.
    std::lock_guard<std::mutex> lock(shared.state);
    try {
      threads.emplace_back(work);
      ++shared.running;
    } catch (const std::exception& e) {
      // Set by hand because fail would lock state again. Threads already started see the flag,
      // stop, and are joined below.
      if (!shared.failed.exchange(true))
        shared.error = std::string("cannot start a thread: ") + e.what();
      break;
    }
  }
  {
    std::unique_lock<std::mutex> lock(shared.state);
    while (shared.running > 0) {
      // Released during the callback, so that workers can end meanwhile.
      lock.unlock();
      progress(shared.framesDone);
      lock.lock();
      shared.finished.wait_for(lock, kProgressInterval, [&] { return shared.running == 0; });
    }
  }
  for (std::thread& t : threads) t.join();
  progress(shared.framesDone);
  // Every worker is joined by now, so error can be read without the lock.
  if (shared.failed) throw std::runtime_error(shared.error);
}

int availableProcessors() { return platform::availableProcessors(); }

}  // namespace tarnwick::pictures
