#pragma once
// Core cycles without a cycle counter. A virtual machine hides the hardware
// counters and the core clock drifts from the time-stamp counter, so the clock
// is measured: a chain of dependent integer adds retires one add per core cycle
// on every x86-64 core. Loops of independent vector add and multiply chains
// then check the clock against the peaks the detected core is known to have;
// if they reach them, the clock is right and kernel times convert to cycles.

#include <string>

namespace tarnwick::bench {

// What one core can start per cycle, in vector instructions of each width
// (index 0: scalar, 1: 2 doubles, 2: 4, 3: 8), for the cores whose pipes are
// known. "Mixed" is adds and multiplies together.
struct CorePeak {
  bool known = false;
  const char* name = "unknown core";
  double adds[4] = {};
  double multiplies[4] = {};
  double mixed[4] = {};
  // Zen 1: one 128-bit store per cycle, and it takes a slot of one of the two
  // add pipes.
  bool storeTakesAddSlot = false;
};

struct CpuIdentity {
  std::string vendor;
  std::string model;  // the brand string
  unsigned family = 0;
  unsigned modelNumber = 0;
};

CpuIdentity identifyCpu();
CorePeak corePeak(const std::string& vendor, unsigned family, unsigned modelNumber);

// Vector instructions of one width per core cycle, measured (0 where this
// machine cannot run the width).
struct MeasuredThroughput {
  double adds = 0;
  double multiplies = 0;
  double mixed = 0;
};

struct Calibration {
  bool available = false;  // the loops exist only for x86-64
  double coreHz = 0;       // median of the integer chain's runs
  MeasuredThroughput xmm;  // 2 doubles
  MeasuredThroughput ymm;  // 4 doubles
  MeasuredThroughput zmm;  // 8 doubles
};

// The core clock from a few milliseconds of the integer chain (0 where the
// loops are not built), for a clock beside each measurement.
double measureCoreHz();

// Runs each loop `rounds` times, the loops taking turns, each run of about
// `secondsPerRun`; reports medians.
Calibration calibrate(int rounds, double secondsPerRun);

}  // namespace tarnwick::bench
