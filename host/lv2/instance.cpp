/*
 * Turns a plug-in found by an Lv2World into a running lilv instance. create refuses what the host
 * cannot serve before it instantiates, then connects the control, CV and atom ports once, to
 * storage the object owns; run connects the audio ports and resets the atom headers each time. The
 * plug-in holds raw pointers into this object and into the world's URID map, so the world must
 * outlive the instance and connected buffers must not be resized. activate comes before run.
 */
#include "host/lv2/instance.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "host/module.h"
#include "platform/decimal_text.h"

namespace tarnwick::host::lv2 {

namespace {

// Room for what a plug-in writes to an atom output in one run, when its data
// asks for no more.
constexpr uint32_t kAtomBufferBytes = 8192;

// The value a control input starts at: its default, else its lowest value,
// else 0.
float startingValue(const PortFacts& port) {
  // The world reads a range value the data lacks as NAN, so isfinite also tells whether one was
  // given.
  if (std::isfinite(port.defaultValue)) return port.defaultValue;
  if (std::isfinite(port.minimum)) return port.minimum;
  return 0.0f;
}

int logLine(LV2_Log_Handle, LV2_URID, const char* format, va_list args) {
  std::fputs("LV2 plug-in says: ", stderr);
  return std::vfprintf(stderr, format, args);
}

int logFormatted(LV2_Log_Handle h, LV2_URID type, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = logLine(h, type, format, args);
  va_end(args);
  return written;
}

}  // namespace

std::unique_ptr<Lv2Instance> Lv2Instance::create(Lv2World& world, double sampleRate,
                                                 int32_t maxFrames, std::string& error) {
  const PluginFacts& facts = world.facts();
  const std::vector<std::string> missing = world.missingFeatures();
  if (!missing.empty()) {
    error = "the LV2 plug-in " + facts.uri + " requires features this host does not offer: ";
    for (size_t i = 0; i < missing.size(); ++i) error += (i ? ", " : "") + missing[i];
    return nullptr;
  }
  // lilv loads the module itself, with the checks of none of ours.
  if (!isModuleFile(facts.library, error)) {
    error = "the LV2 plug-in " + facts.uri + ": " + error;
    return nullptr;
  }
  for (const PortFacts& port : facts.ports) {
    // An optional port of an unknown kind passes here and is connected to null further down.
    if ((port.kind == PortKind::Other || (!port.input && !port.output)) && !port.optional) {
      error = "the LV2 plug-in " + facts.uri + " has port " + std::to_string(port.index) + " (" +
              port.symbol + ") of a kind this host cannot connect";
      return nullptr;
    }
  }
  // The object exists before the tables are filled, because the options and features point at its
  // members.
  std::unique_ptr<Lv2Instance> p(new Lv2Instance);
  p->sampleRate_ = sampleRate;
  p->maxFrames_ = maxFrames;
  UridMap& urids = world.urids();
  p->sequenceType_ = urids.map(LV2_ATOM__Sequence);
  p->chunkType_ = urids.map(LV2_ATOM__Chunk);

  // The longest block is also given as the nominal one. The shortest stays at 1, since a parameter
  // change can split a call into runs of a single frame.
  p->maxBlock_ = maxFrames;
  p->rate_ = static_cast<float>(sampleRate);
  const LV2_URID intType = urids.map(LV2_ATOM__Int), floatType = urids.map(LV2_ATOM__Float);
  // Four of the five slots are filled; the zeroed fifth ends the list for the plug-in.
  p->options_[0] = {LV2_OPTIONS_INSTANCE, 0,       urids.map(LV2_BUF_SIZE__minBlockLength),
                    sizeof(int32_t),      intType, &p->minBlock_};
  p->options_[1] = {LV2_OPTIONS_INSTANCE, 0,       urids.map(LV2_BUF_SIZE__maxBlockLength),
                    sizeof(int32_t),      intType, &p->maxBlock_};
  p->options_[2] = {LV2_OPTIONS_INSTANCE, 0,       urids.map(LV2_BUF_SIZE__nominalBlockLength),
                    sizeof(int32_t),      intType, &p->maxBlock_};
  p->options_[3] = {LV2_OPTIONS_INSTANCE, 0,         urids.map(LV2_PARAMETERS__sampleRate),
                    sizeof(float),        floatType, &p->rate_};
  p->log_.handle = p.get();
  p->log_.printf = logFormatted;
  p->log_.vprintf = logLine;
  p->mapFeature_ = {LV2_URID__map, urids.mapFeature()};
  p->unmapFeature_ = {LV2_URID__unmap, urids.unmapFeature()};
  p->optionsFeature_ = {LV2_OPTIONS__options, p->options_};
  p->boundedFeature_ = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
  p->logFeature_ = {LV2_LOG__log, &p->log_};
  p->features_[0] = &p->mapFeature_;
  p->features_[1] = &p->unmapFeature_;
  p->features_[2] = &p->optionsFeature_;
  p->features_[3] = &p->boundedFeature_;
  p->features_[4] = &p->logFeature_;
  p->features_[5] = nullptr;

  p->instance_ = lilv_plugin_instantiate(world.plugin(), sampleRate, p->features_);
  if (!p->instance_) {
    error = "the LV2 plug-in " + facts.uri + " would not make an instance at " +
            platform::fixedText(sampleRate, 0) +
            " Hz (its instantiate call failed)";
    return nullptr;
  }
  // Sized once for all ports, so that a port's index is its place here and the addresses handed
  // out below stay valid.
  p->controls_.assign(facts.ports.size(), 0.0f);
  for (const PortFacts& port : facts.ports) {
    void* data = nullptr;
    switch (port.kind) {
      case PortKind::Audio:
        (port.input ? p->audioInputs_ : p->audioOutputs_).push_back(port.index);
        continue;  // connected for each run
      case PortKind::Control:
        p->controls_[port.index] = port.input ? startingValue(port) : 0.0f;
        data = &p->controls_[port.index];
        break;
      case PortKind::Cv:
        // Growing cv_ moves the inner vectors but not their heap blocks, so pointers given for
        // earlier ports stay valid; the same goes for atoms_.
        p->cv_.emplace_back(static_cast<size_t>(maxFrames), 0.0f);
        data = p->cv_.back().data();
        break;
      case PortKind::Atom: {
        const uint32_t bytes = std::max(port.minimumBufferSize, kAtomBufferBytes);
        // Rounded up to whole 8-byte words: 8192 bytes take 1024 words, 8193 take 1025.
        p->atoms_.push_back({port.index, port.input, std::vector<uint64_t>((bytes + 7) / 8)});
        data = p->atoms_.back().storage.data();
        break;
      }
      case PortKind::Other:
        break;  // optional: left unconnected
    }
    lilv_instance_connect_port(p->instance_, port.index, data);
  }
  return p;
}

Lv2Instance::~Lv2Instance() {
  // There is no instance when create refuses the plug-in and drops the half-built object.
  if (!instance_) return;
  if (active_) lilv_instance_deactivate(instance_);
  lilv_instance_free(instance_);
}

void Lv2Instance::activate() {
  // LV2 forbids a second activate without a deactivate between them, so a repeated call does
  // nothing.
  if (active_) return;
  lilv_instance_activate(instance_);
  active_ = true;
}

void Lv2Instance::deactivate() {
  if (!active_) return;
  lilv_instance_deactivate(instance_);
  active_ = false;
}

void Lv2Instance::run(const float* const* inputs, float* const* outputs, uint32_t frames) {
  for (size_t i = 0; i < audioInputs_.size(); ++i)
    lilv_instance_connect_port(instance_, audioInputs_[i], const_cast<float*>(inputs[i]));
  for (size_t i = 0; i < audioOutputs_.size(); ++i)
    lilv_instance_connect_port(instance_, audioOutputs_[i], outputs[i]);
  // A plug-in overwrites an output's header with the size and type of what it wrote, so the
  // headers are set anew before each run.
  for (AtomBuffer& buffer : atoms_) {
    auto* atom = reinterpret_cast<LV2_Atom*>(buffer.storage.data());
    if (buffer.input) {
      auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atom);
      // The size counts what follows the atom header: 8 bytes of unit and pad, and no events.
      sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
      sequence->atom.type = sequenceType_;
      sequence->body.unit = 0;
      sequence->body.pad = 0;
    } else {
      // An output's size tells the plug-in its room without the header: 1024 words give 8192 - 8 =
      // 8184 bytes.
      atom->size =
          static_cast<uint32_t>(buffer.storage.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
      atom->type = chunkType_;
    }
  }
  lilv_instance_run(instance_, frames);
}

}  // namespace tarnwick::host::lv2
