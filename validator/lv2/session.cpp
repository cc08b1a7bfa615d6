/*
 * Carries out what the LV2 checks have in common. readPlugin comes first: it fills in the
 * identity, the output bound and the list of control inputs that moveControls and verdict rely on
 * later. A check then makes an instance, sends a signal through it with process, and turns the
 * resulting statistics into an outcome with verdict.
 */
#include "validator/lv2/session.h"

#include <cstdio>
#include <stdexcept>

#include "host/lv2/plugin.h"
#include "host/ours.h"
#include "validator/own_effect.h"
#include "validator/words.h"
#if TARNWICK_VALIDATOR_COUNTS_ALLOCATIONS
#include "host/allocation_hook.h"
#endif

namespace tarnwick::validator::lv2 {

using host::lv2::PortKind;

Outcome Session::readPlugin() {
  const host::lv2::PluginFacts& f = world->facts();
  identity = host::lv2::identityOf(f);
  ownPlugin = host::isOurs(host::PluginFormat::Lv2, f.uri);
  // A positive maxOutput setting wins, even for our own effect; without one, our effect gets its
  // core's bound and other plug-ins get 0, no bound.
  bound = settings.maxOutput > 0 ? settings.maxOutput : ownPlugin ? own::outputBound() : 0;
  // Keeps pointers into the facts, not copies, so those facts must stay in place while the session
  // is used. A second call would list each port twice.
  for (const PortFacts& port : f.ports)
    if (port.kind == PortKind::Control && port.input) controlInputs.push_back(&port);
  std::string error;
  auto p = Lv2Instance::create(*world, 44100, kMaxBlock, error);
  if (!p) return Outcome::fail(error);
  std::vector<std::string> faults;
  if (p->audioOutputs().empty()) faults.push_back("has no audio output");
  return Outcome::of(
      faults,
      f.uri + " (" + f.name + "), " + std::to_string(p->audioInputs().size()) + " in, " +
          std::to_string(p->audioOutputs().size()) + " out, " +
          counted(static_cast<int64_t>(controlInputs.size()), "control input", "control inputs") +
          ", " + counted(static_cast<int64_t>(f.ports.size()), "port", "ports"));
}

std::unique_ptr<Lv2Instance> Session::instance(double rate, bool activate) {
  std::string error;
  auto p = Lv2Instance::create(*world, rate, kMaxBlock, error);
  if (!p) throw std::runtime_error(error);
  if (activate) p->activate();
  return p;
}

ProcessStats Session::process(Lv2Instance& p, int64_t frames, int32_t blockSize,
                              const Signal& signal, int64_t& position, RunRecord* record,
                              [[maybe_unused]] bool countAllocations) {
  RunRecord own;
  // Without a caller's record the counts go to a local one, so the callback needs no null test. A
  // record passed to several calls keeps adding up.
  RunRecord& r = record ? *record : own;
  Rig<float> rig(static_cast<int32_t>(p.audioInputs().size()),
                 static_cast<int32_t>(p.audioOutputs().size()), blockSize);
  const Rig<float>::Call call = [&](float** in, float** out, int32_t n) {
#if TARNWICK_VALIDATOR_COUNTS_ALLOCATIONS
    if (countAllocations) {
      const host::AllocationCounts counts =
          host::countAllocations([&] { p.run(in, out, static_cast<uint32_t>(n)); });
      const long used = counts.allocations + counts.releases;
      // runs is raised only after the call, so here it is the 0-based index of this run: if the
      // third run is the first to allocate, 2 is stored.
      if (used > 0 && r.firstAllocatingRun < 0) r.firstAllocatingRun = r.runs;
      r.allocations += used;
    } else {
      p.run(in, out, static_cast<uint32_t>(n));
    }
#else
    p.run(in, out, static_cast<uint32_t>(n));
#endif
    ++r.runs;
  };
  return rig.run(call, p.sampleRate(), frames, blockSize, signal, position, false);
}

void Session::moveControls(Lv2Instance& p) {
  for (const PortFacts* port : controlInputs)
    p.control(port->index) = host::lv2::portValue(*port, random.uniform());
}

Outcome Session::verdict(const ProcessStats& stats, const std::string& passDetail) const {
  const std::string p = stats.problems(bound, false);
  return p.empty() ? Outcome::pass(passDetail) : Outcome::fail(p);
}

}  // namespace tarnwick::validator::lv2
