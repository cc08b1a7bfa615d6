#include "render/loudness_observer.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <system_error>

namespace tarnwick::render {

namespace {

// How long the meters' thread waits for a block when the ring is empty: a
// small part of the time the rendering thread takes to fill the ring (at
// 200 times realtime, 32 pieces of 1024 frames at 44.1 kHz take 3.7 ms).
constexpr std::chrono::microseconds kIdleWait{100};

}  // namespace

LoudnessObserver::LoudnessObserver(const analysis::LoudnessTargets& targets, bool onSecondThread)
    : targets_(targets), onSecondThread_(onSecondThread) {}

LoudnessObserver::~LoudnessObserver() { stopThread(); }

void LoudnessObserver::begin(int32_t sampleRate, int inputChannels, int outputChannels) {
  try {
    input_.emplace(inputChannels, sampleRate);
    output_.emplace(outputChannels, sampleRate);
  } catch (const std::invalid_argument& e) {
    input_.reset();
    output_.reset();
    unmeasured_ = e.what();
    return;
  }
  inputChannels_ = inputChannels;
  outputChannels_ = outputChannels;
  if (!onSecondThread_) return;
  ring_ = std::make_unique<std::array<Slot, kSlots>>();
  for (Slot& slot : *ring_)
    slot.samples.resize(static_cast<size_t>(kSlotFrames * std::max(inputChannels, outputChannels)));
  try {
    meters_ = std::thread([this] { drain(); });
  } catch (const std::system_error&) {
    ring_.reset();  // no thread to be had: measured here
  }
}

void LoudnessObserver::input(const double* interleaved, int64_t frames) {
  if (!input_) return;
  if (meters_.joinable())
    pass(false, interleaved, frames);
  else
    input_->add(interleaved, frames);
}

void LoudnessObserver::output(const double* interleaved, int64_t frames) {
  if (!output_) return;
  if (meters_.joinable())
    pass(true, interleaved, frames);
  else
    output_->add(interleaved, frames);
}

void LoudnessObserver::pass(bool output, const double* interleaved, int64_t frames) {
  const int channels = output ? outputChannels_ : inputChannels_;
  for (int64_t done = 0; done < frames; done += kSlotFrames) {
    const int64_t n = std::min(kSlotFrames, frames - done);
    const uint32_t at = written_.load(std::memory_order_relaxed);
    // A full ring: the meters are behind, and the render waits for them.
    while (at - taken_.load(std::memory_order_acquire) == kSlots) std::this_thread::yield();
    Slot& slot = (*ring_)[at % kSlots];
    slot.output = output;
    slot.frames = n;
    std::copy(interleaved + done * channels, interleaved + (done + n) * channels,
              slot.samples.begin());
    written_.store(at + 1, std::memory_order_release);
  }
}

void LoudnessObserver::drain() {
  for (;;) {
    const uint32_t at = taken_.load(std::memory_order_relaxed);
    if (at == written_.load(std::memory_order_acquire)) {
      // Ended is set after the last piece was written: seen empty after
      // that, the ring stays empty.
      if (ended_.load(std::memory_order_acquire) && at == written_.load(std::memory_order_acquire))
        return;
      std::this_thread::sleep_for(kIdleWait);
      continue;
    }
    const Slot& slot = (*ring_)[at % kSlots];
    (slot.output ? *output_ : *input_).add(slot.samples.data(), slot.frames);
    taken_.store(at + 1, std::memory_order_release);
  }
}

void LoudnessObserver::stopThread() {
  if (!meters_.joinable()) return;
  ended_.store(true, std::memory_order_release);
  meters_.join();
}

void LoudnessObserver::end(FileResult& result) {
  stopThread();
  if (!input_ || !output_) {
    result.messages.push_back("note: loudness and peaks not measured: " + unmeasured_);
    return;
  }
  result.inputLoudness = input_->figures();
  result.outputLoudness = output_->figures();
  result.targetChecks = analysis::checkTargets(*result.outputLoudness, targets_);
}

}  // namespace tarnwick::render
