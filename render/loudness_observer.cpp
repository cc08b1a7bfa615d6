#include "render/loudness_observer.h"

#include <stdexcept>

namespace tarnwick::render {

void LoudnessObserver::begin(int32_t sampleRate, int inputChannels, int outputChannels) {
  try {
    input_.emplace(inputChannels, sampleRate);
    output_.emplace(outputChannels, sampleRate);
  } catch (const std::invalid_argument& e) {
    input_.reset();
    output_.reset();
    unmeasured_ = e.what();
  }
}

void LoudnessObserver::input(const double* interleaved, int64_t frames) {
  if (input_) input_->add(interleaved, frames);
}

void LoudnessObserver::output(const double* interleaved, int64_t frames) {
  if (output_) output_->add(interleaved, frames);
}

void LoudnessObserver::end(FileResult& result) {
  if (!input_ || !output_) {
    result.messages.push_back("note: loudness and peaks not measured: " + unmeasured_);
    return;
  }
  result.inputLoudness = input_->figures();
  result.outputLoudness = output_->figures();
  result.targetChecks = analysis::checkTargets(*result.outputLoudness, targets_);
}

}  // namespace tarnwick::render
