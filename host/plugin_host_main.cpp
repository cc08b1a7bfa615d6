// tarnwick-plugin-host: loads one plug-in and runs it for the process that
// started it (an IsolatedPlugin, see host/isolated_plugin.h), answering its
// requests on the socket it was given until told to end or the socket
// closes. It is not a program to run by hand.
//
//   tarnwick-plugin-host --channel=3 --memory=4 --parent=PID -- PATH

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/formats.h"
#include "host/isolated_wire.h"
#include "platform/child_process.h"

namespace tarnwick::host {
namespace {

using wire::Op;

// Fills all count bytes, since a stream socket may hand over even a 4-byte length in pieces. False
// when the other end has closed (recv gives 0) or on an error other than an interruption; what was
// read by then is of no use.
bool readAll(int fd, void* into, size_t count) {
  auto* at = static_cast<uint8_t*>(into);
  while (count > 0) {
    const ssize_t n = recv(fd, at, count, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const std::vector<uint8_t>& frame) {
  const uint8_t* at = frame.data();
  size_t left = frame.size();
  while (left > 0) {
    // MSG_NOSIGNAL turns a closed socket into an error return; without it SIGPIPE would end the
    // process here, before run could destroy the plug-in.
    const ssize_t n = send(fd, at, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Ends this process as soon as the one that started it has ended, however it
// ended, whatever the plug-in is doing: a hung plug-in outlives no caller.
// (The kernel's parent-death signal is not used: it follows the thread that
// started this process, which may end long before the caller does.)
void endWithParent(pid_t parent) {
  int pidfd = -1;
#ifdef SYS_pidfd_open
  // A kernel without this call gives -1, which sends the thread below to its polling branch.
  pidfd = static_cast<int>(syscall(SYS_pidfd_open, parent, 0));
#endif
  // Already ended, and this process handed to another.
  if (getppid() != parent) _exit(0);
  // The thread owns copies of both values, as it outlives this call. It leaves by _exit, which
  // runs no static destructors, so a plug-in busy on another thread is not torn down under its own
  // feet.
  std::thread([parent, pidfd] {
    for (;;) {
      if (pidfd >= 0) {
        pollfd ended{pidfd, POLLIN, 0};
        // An interrupted poll gives -1 and is simply tried again.
        if (poll(&ended, 1, -1) > 0) _exit(0);
      } else {
        // An orphaned process gets a new parent, so a changed id means that the caller has ended;
        // it is noticed within about 50 ms.
        if (getppid() != parent) _exit(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }).detach();
}

// Serves one plug-in over one socket, one request at a time: a frame is read into in_, answered
// through answer, and the reply is built in out_ and sent before the next frame is read. Audio
// does not travel in the frames but lies in the shared memory that Prepare maps and Process works
// on.
class Server {
 public:
  Server(int channel, int memory) : channel_(channel), memory_(memory) {}

  // Loads the plug-in, reports the outcome in a Loaded frame and then answers requests until Quit,
  // a closed socket, a malformed frame or a refused request. A failed load also returns 0: the
  // caller learns of it from the frame, not from the exit status.
  int run(const std::string& path) {
    std::string error;
    // Gives a plug-in that draws on this process's rand() the same sequence in every run.
    std::srand(1);
    plugin_ = guarded([&] { return openPlugin(path, error); });
    wire::Writer w(out_);
    w.op(Op::Loaded).flag(plugin_ != nullptr);
    if (plugin_)
      describe(w);
    else
      w.text(error);
    if (!send(w) || !plugin_) return 0;
    for (;;) {
      uint32_t length = 0;
      // Each frame is a length in this machine's own byte order, then that many bytes. The length
      // is checked before in_ is resized, so a wild value cannot ask for a huge buffer.
      if (!readAll(channel_, &length, sizeof length) || length == 0 ||
          length > wire::kMaxFrameBytes)
        break;
      in_.resize(length);
      if (!readAll(channel_, in_.data(), length)) break;
      wire::Reader r(in_.data(), in_.size());
      const Op op = r.op();
      if (op == Op::Quit) break;
      if (!guarded([&] { return answer(op, r); })) break;
    }
    // The audio memory is still mapped while the plug-in is destroyed; the mapping goes with the
    // process.
    plugin_.reset();
    return 0;
  }

 private:
  // What f answers, or, when the plug-in throws out of it, the end of this
  // process, with what it threw told first.
  template <typename F>
  auto guarded(F&& f) -> decltype(f()) {
    std::string what;
    try {
      return f();
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "not a standard exception";
    }
    wire::Writer w(out_);
    w.op(Op::Threw).text(what);
    send(w);
    // After a throw the plug-in's state is unknown, so its destructor is not run; the status tells
    // this end from an ordinary one.
    _exit(wire::kThrewStatus);
  }

  // Completes the frame and sends it whole. Each Writer works on the same out_, so a reply has to
  // be sent before another is begun.
  bool send(wire::Writer& w) {
    w.finish();
    return writeAll(channel_, out_);
  }

  // Appends to the Loaded frame what the caller needs to know of the plug-in, in the fixed order
  // its reader expects, and keeps the channel counts for mapAudio.
  void describe(wire::Writer& w) {
    Plugin& p = *plugin_;
    const PluginIdentity id = p.identity();
    std::string presetsRefused;
    const bool presets = p.keepsPresets(presetsRefused);
    const int32_t count = p.parameterCount();
    w.put(static_cast<uint8_t>(p.format()))
        .text(id.name)
        .text(id.vendor)
        .text(id.version)
        .text(p.persistentId())
        .put(p.inputCount())
        .put(p.outputCount())
        .flag(p.offersDoublePrecision())
        .put(count)
        .flag(presets)
        .text(presetsRefused);
    // The full count has been sent above, but at most kMaxListedParameters entries follow, so the
    // reader has to apply the same limit. Later parameters can be asked for one by one with
    // ParameterName, ParameterSymbol and ParameterId.
    for (int32_t i = 0; i < std::min(count, kMaxListedParameters); ++i) {
      uint32_t id = 0;
      const bool hasId = p.parameterId(i, id);
      w.text(p.parameterName(i)).text(p.parameterSymbol(i)).flag(hasId).put(id);
    }
    // A negative count is taken as no channels, so that the loop in mapAudio can add the two.
    inputs_ = std::max(0, p.inputCount());
    outputs_ = std::max(0, p.outputCount());
  }

  // Maps the audio memory as the caller laid it out for maxFrames.
  bool mapAudio(size_t bytes, int32_t maxFrames) {
    // The old mapping and the pointers into it go first. If the new one fails, shared_ stays null
    // and mappedFrames_ 0, and Process refuses to run instead of using stale pointers.
    if (shared_) munmap(shared_, sharedBytes_);
    shared_ = nullptr;
    sharedBytes_ = 0;
    mappedFrames_ = 0;
    for (auto* v : {&inFloat_, &outFloat_}) v->clear();
    for (auto* v : {&inDouble_, &outDouble_}) v->clear();
    if (bytes == 0) return true;
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory_, 0);
    if (at == MAP_FAILED) return false;
    shared_ = at;
    sharedBytes_ = bytes;
    mappedFrames_ = maxFrames;
    // Channels lie one after another, inputs first, each with room for maxFrames doubles whatever
    // the precision. With 512 frames and two inputs the stride is 4096 bytes and the first output
    // starts at byte 8192; float samples fill only the first half of their channel's room.
    const size_t stride = static_cast<size_t>(maxFrames) * sizeof(double);
    auto* base = static_cast<uint8_t*>(at);
    for (int32_t c = 0; c < inputs_ + outputs_; ++c) {
      uint8_t* channel = base + static_cast<size_t>(c) * stride;
      (c < inputs_ ? inFloat_ : outFloat_).push_back(reinterpret_cast<float*>(channel));
      (c < inputs_ ? inDouble_ : outDouble_).push_back(reinterpret_cast<double*>(channel));
    }
    // A null closes each list, so data() points to a valid entry even when there are no channels.
    for (auto* v : {&inFloat_, &outFloat_}) v->push_back(nullptr);
    for (auto* v : {&inDouble_, &outDouble_}) v->push_back(nullptr);
    return true;
  }

  // Carries out one request and sends one reply that begins with the request's own op. False,
  // which ends the loop in run, for an unknown op, a Process call that does not fit the memory, a
  // request shorter than its fields or a failed send.
  bool answer(Op op, wire::Reader& r) {
    Plugin& p = *plugin_;
    wire::Writer w(out_);
    w.op(op);
    switch (op) {
      case Op::ParameterName:
        w.text(p.parameterName(r.get<int32_t>()));
        break;
      case Op::ParameterSymbol:
        w.text(p.parameterSymbol(r.get<int32_t>()));
        break;
      case Op::ParameterId: {
        uint32_t id = 0;
        const bool has = p.parameterId(r.get<int32_t>(), id);
        w.flag(has).put(id);
        break;
      }
      case Op::ParameterValue:
        w.put(p.parameterValue(r.get<int32_t>()));
        break;
      case Op::ParameterDisplay: {
        std::string text;
        const bool has = p.parameterDisplay(r.get<int32_t>(), text);
        w.flag(has).text(text);
        break;
      }
      case Op::ParameterLabel:
        w.text(p.parameterLabel(r.get<int32_t>()));
        break;
      case Op::SetParameter: {
        // Read in a statement of its own: C++ does not fix the order in which arguments are
        // evaluated, and the index comes before the value in the frame.
        const auto index = r.get<int32_t>();
        p.setParameter(index, r.get<double>());
        break;
      }
      case Op::Prepare: {
        const auto rate = r.get<double>();
        const auto maxFrames = r.get<int32_t>();
        const bool doublePrecision = r.flag();
        const bool offline = r.flag();
        const auto bytes = r.get<uint64_t>();
        std::string error;
        // The memory is mapped anew for each Prepare, before the plug-in is prepared, because the
        // channel layout depends on maxFrames.
        bool ok = mapAudio(static_cast<size_t>(bytes), maxFrames);
        if (!ok)
          error = std::string("cannot map the audio memory: ") + std::strerror(errno);
        else
          ok = p.prepare(rate, maxFrames, doublePrecision, offline, error);
        w.flag(ok).text(error);
        break;
      }
      case Op::Start: {
        std::string error;
        const bool ok = p.start(error);
        w.flag(ok).text(error);
        break;
      }
      case Op::Stop:
        p.stop();
        break;
      case Op::Process: {
        const bool doublePrecision = r.flag();
        const auto frames = r.get<int32_t>();
        const auto count = r.get<uint32_t>();
        // Clearing keeps the capacity, so later blocks with no more changes than before need no
        // allocation.
        changes_.clear();
        // The reader's state is checked at each step, so a count larger than the frame holds ends
        // the loop once the data runs out.
        for (uint32_t i = 0; i < count && r.ok(); ++i) {
          ParameterChange c{};
          c.index = r.get<int32_t>();
          c.offset = r.get<int32_t>();
          c.value = r.get<double>();
          changes_.push_back(c);
        }
        // The caller sends no call larger than the memory it laid out.
        if (!shared_ || frames < 0 || frames > mappedFrames_) return false;
        if (doublePrecision)
          p.process(inDouble_.data(), outDouble_.data(), frames, changes_);
        else
          p.process(inFloat_.data(), outFloat_.data(), frames, changes_);
        // Told once, when it first fails.
        std::string failure;
        // Once a failure has been told, the plug-in is not asked again; the flag is not reset by
        // Prepare or Start, so it is told once in the life of this process.
        const bool failed = !failureTold_ && p.processingFailed(failure);
        failureTold_ = failureTold_ || failed;
        w.flag(failed);
        if (failed) w.text(failure);
        break;
      }
      case Op::Tail: {
        const PluginTail tail = p.tail();
        w.put(static_cast<int32_t>(tail.kind)).put(tail.frames);
        break;
      }
      case Op::Latency:
        w.put(p.latency());
        break;
      case Op::LoadPreset: {
        const std::string path = r.text();
        std::string error, note;
        std::vector<std::string> warnings;
        const bool ok = p.loadPreset(path, error, note, warnings);
        // The number of warnings goes ahead of them, so that the reader knows how many texts
        // follow.
        w.flag(ok).text(error).text(note).put(static_cast<uint32_t>(warnings.size()));
        for (const std::string& warning : warnings) w.text(warning);
        break;
      }
      case Op::PresetBytes: {
        std::vector<uint8_t> bytes;
        std::string error;
        const bool ok = p.presetBytes(bytes, error);
        w.flag(ok).text(error).bytes(bytes.data(), bytes.size());
        break;
      }
      default:
        return false;  // not a request this program takes
    }
    return r.ok() && send(w);
  }

  int channel_, memory_;
  std::unique_ptr<Plugin> plugin_;
  // The last request and the reply being built, kept between requests so that their storage is
  // reused.
  std::vector<uint8_t> in_, out_;
  int32_t inputs_ = 0, outputs_ = 0;
  void* shared_ = nullptr;
  size_t sharedBytes_ = 0;
  // The largest block Process accepts; 0 while no memory is mapped.
  int32_t mappedFrames_ = 0;
  // One pointer per channel into shared_, then a null. The float and double lists hold the same
  // addresses, and the precision flag of each Process call picks between them.
  std::vector<float*> inFloat_, outFloat_;
  std::vector<double*> inDouble_, outDouble_;
  std::vector<ParameterChange> changes_;
  bool failureTold_ = false;
};

// Parses "name=number". "--channel=3" gives 3; "--channel=" and "--channel=3x" are refused, as the
// whole rest must be a number. value may be overwritten even when the result is false.
bool numberOption(const char* arg, const char* name, long& value) {
  const size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  char* end = nullptr;
  value = std::strtol(arg + n + 1, &end, 10);
  return end != arg + n + 1 && *end == '\0';
}

}  // namespace
}  // namespace tarnwick::host

int main(int argc, char** argv) {
  using namespace tarnwick;
  long channel = -1, memory = -1, parent = -1;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    // The path must be the one argument after "--", so a path that itself begins with dashes is
    // not taken for an option. Anything else there, or an unknown option, leaves path null and
    // leads to the message below.
    if (std::strcmp(argv[i], "--") == 0 && i + 2 == argc) {
      path = argv[i + 1];
      break;
    }
    if (!host::numberOption(argv[i], "--channel", channel) &&
        !host::numberOption(argv[i], "--memory", memory) &&
        !host::numberOption(argv[i], "--parent", parent))
      break;
  }
  if (!path || channel < 0 || memory < 0 || parent <= 0) {
    std::fprintf(stderr,
                 "tarnwick-plugin-host runs a plug-in for the tarnwick library, which starts it; "
                 "it is not run by hand\n");
    return 2;
  }
  // Ctrl-C in the caller's terminal is the caller's to act on; a crash is to
  // end this process by its own signal, so that the caller can say which.
  std::signal(SIGINT, SIG_IGN);
  platform::takeCrashesAsTheyCome();
  // Started before the plug-in is loaded, so that one that hangs while loading is covered too.
  host::endWithParent(static_cast<pid_t>(parent));
  // Not for programs a plug-in may start.
  for (long fd : {channel, memory}) fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  host::Server server(static_cast<int>(channel), static_cast<int>(memory));
  return server.run(path);
}
