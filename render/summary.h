#pragma once
// The line the tool prints for a rendered file: its length, rate and format,
// each channel's peak and RMS level of IN and of OUT, and the realtime
// factors of the render and of the processing alone.

#include <string>

#include "render/file_result.h"

namespace tarnwick::render {

// "OUT: 2.00 s at 48000 Hz, WAV, 32-bit float; in peak ... dBFS; out ...;
// 0.012 s, 166.7x realtime (processing alone 190.2x)", without a line end.
std::string summaryLine(const FileResult& result);

// The lines under it, each indented by two spaces and ended: the loudness
// and peaks of IN and of OUT, and each loudness target OUT met, missed or
// could not be checked against. Empty for a file that was not measured.
std::string summaryDetails(const FileResult& result);

}  // namespace tarnwick::render
