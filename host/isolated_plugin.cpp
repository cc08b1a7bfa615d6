/*
 * Runs a plug-in in a helper process and presents it as an ordinary plug-in. Starting spawns the
 * helper with a socket and a piece of shared memory and takes in a description, from which simple
 * questions are answered without asking again. Other calls build a request in out_, and transact
 * sends it and waits for the matching reply in in_. Audio goes through the shared memory, which
 * prepare lays out, so prepare has to succeed before process. When the helper ends, is late or
 * answers wrongly, a conclude method reaps it and sets death_, and later requests fail at once.
 */
#include "host/isolated_plugin.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "host/isolated_wire.h"
#include "platform/child_process.h"
#include "platform/decimal_text.h"

// Handed to posix_spawn, so that the helper gets this process's environment.
extern char** environ;

namespace tarnwick::host {
namespace {

using Clock = std::chrono::steady_clock;
using wire::Op;

// How long a helper asked to end has to do so before it is killed.
constexpr auto kEndingGrace = std::chrono::milliseconds(500);

// "1.5 s", "0.25 s", "2 s".
std::string secondsText(double seconds) {
  // With three decimals, stripping zeros stops at the point at the latest: 2.000 becomes "2." and
  // then "2", while 10.000 keeps its 10.
  std::string text = platform::fixedText(std::max(0.0, seconds), 3);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text + " s";
}

// What the helper says of the plug-in at load.
struct Description {
  PluginFormat format = PluginFormat::Vst2;
  PluginIdentity identity;
  std::string persistentId;
  int32_t inputs = 0, outputs = 0;
  bool doublePrecision = false;
  int32_t parameters = 0;
  bool keepsPresets = false;
  // The reason keepsPresets gives when the flag above is false.
  std::string presetsRefused;
  struct Parameter {
    std::string name, symbol;
    bool hasId = false;
    uint32_t id = 0;
  };
  std::vector<Parameter> listed;  // the first kMaxListedParameters
};

// One helper process and this side's ends of it. It counts as alive until death_ is set, and
// death_ is never cleared. The two buffers are reused by each request, so requests must come one
// at a time.
class Helper final : public IsolatedPlugin {
 public:
  // Room up front lets small requests and replies go without allocating.
  Helper() {
    out_.reserve(4096);
    in_.reserve(4096);
  }
  ~Helper() override { end(); }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // Starts the helper and takes in its description; false with error (and
  // death_ when it died or hung).
  bool start(const std::string& path, const IsolationOptions& options, std::string& error);

  // The deadline is a point in time shared by the calls that follow until it is replaced, not a
  // span for each; none means waiting without limit. The time of setting is kept only so that a
  // late answer can be reported as a span.
  void limitCalls(std::optional<Clock::time_point> deadline) override {
    deadline_ = deadline;
    limitSetAt_ = Clock::now();
  }
  std::optional<IsolatedDeath> death() const override { return death_; }

  PluginFormat format() const override { return d_.format; }
  PluginIdentity identity() override { return d_.identity; }
  std::string persistentId() const override { return d_.persistentId; }
  int32_t inputCount() override { return d_.inputs; }
  int32_t outputCount() override { return d_.outputs; }
  bool offersDoublePrecision() override { return d_.doublePrecision; }
  int32_t parameterCount() override { return d_.parameters; }
  std::string parameterName(int32_t index) override {
    // Parameters past the listed ones, and indices out of range, are asked of the helper instead.
    if (const Description::Parameter* p = listed(index)) return p->name;
    return askText(Op::ParameterName, index);
  }
  std::string parameterSymbol(int32_t index) override {
    if (const Description::Parameter* p = listed(index)) return p->symbol;
    return askText(Op::ParameterSymbol, index);
  }
  bool parameterId(int32_t index, uint32_t& id) override {
    if (const Description::Parameter* p = listed(index)) {
      id = p->id;
      return p->hasId;
    }
    wire::Writer(out_).op(Op::ParameterId).put(index);
    if (!transact(Op::ParameterId)) return false;
    wire::Reader r = reply();
    const bool has = r.flag();
    id = r.get<uint32_t>();
    return r.ok() && has;
  }
  double parameterValue(int32_t index) override {
    wire::Writer(out_).op(Op::ParameterValue).put(index);
    // A dead helper also reads as 0; death() tells the two apart.
    if (!transact(Op::ParameterValue)) return 0;
    wire::Reader r = reply();
    const auto value = r.get<double>();
    return r.ok() ? value : 0;
  }
  bool parameterDisplay(int32_t index, std::string& text) override {
    wire::Writer(out_).op(Op::ParameterDisplay).put(index);
    if (!transact(Op::ParameterDisplay)) return false;
    wire::Reader r = reply();
    const bool has = r.flag();
    text = r.text();
    return r.ok() && has;
  }
  std::string parameterLabel(int32_t index) override {
    wire::Writer(out_).op(Op::ParameterLabel).put(index);
    if (!transact(Op::ParameterLabel)) return {};
    wire::Reader r = reply();
    std::string text = r.text();
    return r.ok() ? text : std::string();
  }
  void setParameter(int32_t index, double value) override {
    wire::Writer(out_).op(Op::SetParameter).put(index).put(value);
    // There is no result to pass on; a helper lost here shows in death_.
    transact(Op::SetParameter);
  }

  bool prepare(double sampleRate, int32_t maxFrames, bool doublePrecision, bool offline,
               std::string& error) override;
  bool start(std::string& error) override {
    wire::Writer(out_).op(Op::Start);
    return answeredOk(Op::Start, error);
  }
  void stop() override {
    wire::Writer(out_).op(Op::Stop);
    transact(Op::Stop);
  }
  void process(float** inputs, float** outputs, int32_t frames,
               const std::vector<ParameterChange>& changes) override {
    processCall(inputs, outputs, frames, changes);
  }
  void process(double** inputs, double** outputs, int32_t frames,
               const std::vector<ParameterChange>& changes) override {
    processCall(inputs, outputs, frames, changes);
  }
  bool processingFailed(std::string& answer) override {
    // A death outranks an earlier failure that the plug-in survived.
    if (death_) {
      answer = death_->text;
      return true;
    }
    if (!failure_) return false;
    answer = *failure_;
    return true;
  }
  PluginTail tail() override {
    wire::Writer(out_).op(Op::Tail);
    if (!transact(Op::Tail)) return {};
    wire::Reader r = reply();
    const auto kind = r.get<int32_t>();
    const auto frames = r.get<int64_t>();
    // The number came over the socket, so it is checked against the enum's range before the cast.
    if (!r.ok() || kind < PluginTail::NotKnown || kind > PluginTail::Infinite) return {};
    return {static_cast<PluginTail::Kind>(kind), frames};
  }
  int32_t latency() override {
    wire::Writer(out_).op(Op::Latency);
    if (!transact(Op::Latency)) return 0;
    wire::Reader r = reply();
    const auto frames = r.get<int32_t>();
    return r.ok() ? frames : 0;
  }
  bool keepsPresets(std::string& error) override {
    if (!d_.keepsPresets) error = d_.presetsRefused;
    return d_.keepsPresets;
  }
  bool loadPreset(const std::string& path, std::string& error, std::string& note,
                  std::vector<std::string>& warnings) override;
  bool presetBytes(std::vector<uint8_t>& bytes, std::string& error) override;

 private:
  // Ready also stands for a closed or broken socket, since the next send or recv reports that.
  // Late can only come about when a deadline is set.
  enum class Wait { Ready, Ended, Late };

  // Null for an index outside the description. The pointer stays good because the list is sized
  // only once, in start.
  const Description::Parameter* listed(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < d_.listed.size()
               ? &d_.listed[static_cast<size_t>(index)]
               : nullptr;
  }
  std::string askText(Op op, int32_t index) {
    wire::Writer(out_).op(op).put(index);
    if (!transact(op)) return {};
    wire::Reader r = reply();
    std::string text = r.text();
    return r.ok() ? text : std::string();
  }
  // For a request answered with a flag and the reason it is false.
  bool answeredOk(Op op, std::string& error) {
    if (!transact(op)) {
      // Each way transact returns false has set death_, so it can be read here without a test.
      error = death_->text;
      return false;
    }
    wire::Reader r = reply();
    const bool ok = r.flag();
    std::string reason = r.text();
    if (!r.ok()) return false;
    if (!ok) error = std::move(reason);
    return ok;
  }
  // The reply's payload past its name.
  wire::Reader reply() const { return wire::Reader(in_.data() + 1, in_.size() - 1); }

  template <typename Sample>
  void processCall(Sample** inputs, Sample** outputs, int32_t frames,
                   const std::vector<ParameterChange>& changes);

  // False once the helper is dead, or is not this process's (a fork's copy).
  bool alive();
  // Sends out_ (made with a Writer) and waits for the reply to op in in_;
  // false once the helper is dead, by now or before.
  bool transact(Op op);
  bool sendFrame();
  bool receiveFrame();
  bool receiveBytes(uint8_t* into, size_t count);
  // Until fd is ready for events, the helper has ended, or the call's time
  // is up.
  Wait waitFor(short events);
  std::optional<Clock::time_point> callDeadline() const {
    // Loading has its own limit, apart from the one set by limitCalls.
    return loading_ ? loadDeadline_ : deadline_;
  }
  // The helper is gone or going: it is reaped, and death_ says how it ended.
  void concludeEnded();
  void concludeLate();
  void concludeBroken();  // a reply that is not one: the helper is killed
  // Whether the helper has ended within wait (it is not reaped here, but
  // where no pidfd tells, the status found is kept for reap).
  bool endsWithin(Clock::duration wait);
  // The helper's status once it has ended; false where another part of this
  // process took it first.
  bool reap(int& status);
  void release();
  // Lets go of the helper without ending it (this process is not its parent).
  void disown();
  void end();

  Description d_;
  pid_t pid_ = -1;
  // Compared with getpid() later to notice that this object is a copy in a forked process.
  pid_t owner_ = getpid();  // the process that started the helper
  int socket_ = -1;
  int pidfd_ = -1;  // readable once the helper has ended; -1 on kernels without
  // Kept open until the end, since each prepare resizes and maps it again.
  int memory_ = -1;
  void* shared_ = nullptr;
  size_t sharedBytes_ = 0;
  int32_t sharedFrames_ = 0;  // the largest call the memory holds
  std::vector<uint8_t> out_, in_;
  std::optional<Clock::time_point> deadline_;
  Clock::time_point limitSetAt_;
  bool loading_ = false;
  std::optional<Clock::time_point> loadDeadline_;
  double loadSeconds_ = 0;
  std::optional<std::string> threw_;  // what the plug-in threw, told before the helper ended
  // The first failure that did not end the helper; later ones do not replace it.
  std::optional<std::string> failure_;
  std::optional<IsolatedDeath> death_;
  // A child's status can be taken only once, so it is kept here. reapedKnown_ is false when
  // something else in the process took it first.
  bool reaped_ = false;
  bool reapedKnown_ = false;
  int reapedStatus_ = 0;
};

// On failure the descriptors and any process already made are left to the destructor. A failure
// before the spawn, or of it, leaves death_ empty.
bool Helper::start(const std::string& path, const IsolationOptions& options, std::string& error) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    error = std::string("cannot make a socket for the plug-in host: ") + std::strerror(errno);
    return false;
  }
  socket_ = pair[0];
  // Non-blocking, so that send and recv never wait themselves: waiting is left to waitFor, which
  // also watches the deadline and the helper's end.
  fcntl(socket_, F_SETFL, fcntl(socket_, F_GETFL) | O_NONBLOCK);
  // The helper's ends, above the descriptors it is to have them at, so that
  // moving one there cannot close the other.
  const int theirs = fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
  close(pair[1]);
  memory_ = static_cast<int>(syscall(SYS_memfd_create, "tarnwick-plugin-audio", MFD_CLOEXEC));
  const int memory = memory_ >= 0 ? fcntl(memory_, F_DUPFD_CLOEXEC, 10) : -1;
  if (theirs < 0 || memory < 0) {
    error = std::string("cannot make the plug-in host's descriptors: ") + std::strerror(errno);
    if (theirs >= 0) close(theirs);
    return false;
  }

  // Its socket and memory at the descriptors it expects, nothing else but
  // standard output and error; standard input is not the caller's to share.
  posix_spawn_file_actions_t actions;
  // The actions run in the order added, so the two descriptors are in place before the rest are
  // closed. The copies made by dup2 stay open in the helper, while the close-on-exec originals do
  // not.
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs, wire::kChannelDescriptor);
  posix_spawn_file_actions_adddup2(&actions, memory, wire::kMemoryDescriptor);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, wire::kMemoryDescriptor + 1);
  // No signal blocked (a thread of the caller may block some), and the crash
  // signals at their default even where the caller ignores them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, crashes;
  sigemptyset(&none);
  sigemptyset(&crashes);
  for (int signal : platform::kCrashSignals) sigaddset(&crashes, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &crashes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string channel = "--channel=" + std::to_string(wire::kChannelDescriptor);
  const std::string memoryOption = "--memory=" + std::to_string(wire::kMemoryDescriptor);
  const std::string parent = "--parent=" + std::to_string(getpid());
  // The casts are for posix_spawn's signature, and the strings must live until it returns. By
  // convention "--" ends the options, so a path may begin with a dash.
  std::vector<char*> argv{const_cast<char*>(options.helperPath.c_str()),
                          const_cast<char*>(channel.c_str()),
                          const_cast<char*>(memoryOption.c_str()),
                          const_cast<char*>(parent.c_str()),
                          const_cast<char*>("--"),
                          const_cast<char*>(path.c_str()),
                          nullptr};
  const int spawned =
      posix_spawn(&pid_, options.helperPath.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Were this process to keep the helper's end open, the socket would not read as closed when the
  // helper ends.
  close(theirs);
  close(memory);
  // posix_spawn returns the error number itself. The pid is not to be relied on then, and -1 keeps
  // end() from signalling anything.
  if (spawned != 0) {
    pid_ = -1;
    error = "cannot start the plug-in host " + options.helperPath + ": " + std::strerror(spawned);
    return false;
  }
#ifdef SYS_pidfd_open
  // The helper has not been reaped yet, so its pid cannot have passed to another process. If the
  // call fails, the -1 makes the waits below ask waitpid now and then.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ >= 0) fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
#endif

  loadSeconds_ = options.loadSeconds;
  loading_ = true;
  // A limit beyond a year is none (and does not overflow the clock).
  if (options.loadSeconds > 0 && options.loadSeconds < 3.2e7)
    loadDeadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(options.loadSeconds));
  // The helper speaks first, so there is no request to send and transact is not used.
  const bool received = receiveFrame();
  loading_ = false;
  if (!received) {
    error = path + ": the plug-in host failed while loading the plug-in: " + death_->text;
    return false;
  }
  // Read from the first byte, as the operation is still to be looked at; reply() would skip it.
  wire::Reader r(in_.data(), in_.size());
  const Op first = r.op();
  if (first != Op::Loaded) {
    // A helper that reports an exception is expected to end by itself, so it is given the time to,
    // and its status is taken.
    if (first == Op::Threw) {
      threw_ = r.text();
      concludeEnded();
    } else {
      concludeBroken();
    }
    error = path + ": the plug-in host failed while loading the plug-in: " + death_->text;
    return false;
  }
  // The helper works but could not open the plug-in: an error without a death. The destructor ends
  // the helper.
  if (!r.flag()) {
    error = r.text();
    return false;
  }
  // The fields have no tags, so this order has to match the one the helper writes them in.
  d_.format = static_cast<PluginFormat>(r.get<uint8_t>());
  d_.identity.name = r.text();
  d_.identity.vendor = r.text();
  d_.identity.version = r.text();
  d_.persistentId = r.text();
  d_.inputs = r.get<int32_t>();
  d_.outputs = r.get<int32_t>();
  d_.doublePrecision = r.flag();
  d_.parameters = r.get<int32_t>();
  d_.keepsPresets = r.flag();
  d_.presetsRefused = r.text();
  // A negative count lists nothing, and a huge one no more than the limit.
  const int32_t listed = std::clamp(d_.parameters, 0, kMaxListedParameters);
  d_.listed.resize(static_cast<size_t>(listed));
  for (Description::Parameter& p : d_.listed) {
    p.name = r.text();
    p.symbol = r.text();
    p.hasId = r.flag();
    p.id = r.get<uint32_t>();
  }
  // The channel counts size the shared memory and bound the loops of processCall, so values out of
  // range are refused here, once.
  if (!r.ok() || d_.inputs < 0 || d_.outputs < 0 || d_.inputs > kMaxChannels ||
      d_.outputs > kMaxChannels) {
    concludeBroken();
    error = path + ": " + death_->text;
    return false;
  }
  return true;
}

bool Helper::prepare(double sampleRate, int32_t maxFrames, bool doublePrecision, bool offline,
                     std::string& error) {
  // A forked copy must stop here: resizing memory_ would resize the original's memory too, as both
  // descriptors refer to the same file.
  if (!alive()) {
    error = death_->text;
    return false;
  }
  // The memory laid out anew: each input, then each output, maxFrames
  // samples of 8 bytes (a 32-bit call uses the first half of each).
  if (shared_) munmap(shared_, sharedBytes_);
  // Cleared before anything can fail, so that a failed prepare leaves process giving silence
  // instead of using an unmapped address.
  shared_ = nullptr;
  sharedBytes_ = 0;
  sharedFrames_ = 0;
  // Two inputs and two outputs of 512 frames take 4 * 512 * 8 = 16384 bytes. The widening comes
  // before the product, which could overflow 32 bits.
  const uint64_t bytes = static_cast<uint64_t>(d_.inputs + d_.outputs) *
                         static_cast<uint64_t>(std::max(0, maxFrames)) * sizeof(double);
  if (ftruncate(memory_, static_cast<off_t>(bytes)) != 0) {
    error = "cannot make room for " + std::to_string(maxFrames) +
            " frames of audio for the plug-in host: " + std::strerror(errno);
    return false;
  }
  // mmap refuses a length of 0, so without channels or frames shared_ stays null.
  if (bytes > 0) {
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory_, 0);
    if (at == MAP_FAILED) {
      error = "cannot map " + std::to_string(maxFrames) +
              " frames of audio for the plug-in host: " + std::strerror(errno);
      return false;
    }
    shared_ = at;
    sharedBytes_ = bytes;
  }
  wire::Writer(out_)
      .op(Op::Prepare)
      .put(sampleRate)
      .put(maxFrames)
      .flag(doublePrecision)
      .flag(offline)
      .put(bytes);
  const bool ok = answeredOk(Op::Prepare, error);
  // Set only once the helper has agreed; until then the 0 makes processCall turn every call with
  // frames away.
  if (ok) sharedFrames_ = shared_ ? maxFrames : 0;
  // Room for the changes of a busy call, made now rather than in processing.
  out_.reserve(std::max<size_t>(out_.capacity(), 64 + 16 * 1024));
  return ok;
}

// Copies the inputs into the shared memory, sends the frame count and changes, and copies the
// outputs back once the reply is in. Where the call cannot be made or is not answered, the outputs
// are silent instead.
template <typename Sample>
void Helper::processCall(Sample** inputs, Sample** outputs, int32_t frames,
                         const std::vector<ParameterChange>& changes) {
  const auto silence = [&] {
    for (int32_t c = 0; c < d_.outputs && frames > 0; ++c)
      if (outputs && outputs[c]) std::fill(outputs[c], outputs[c] + frames, Sample(0));
  };
  if (!alive() || frames < 0) return silence();
  // A longer call would run from one channel into the next and past the mapping. It is recorded as
  // a failure, though the helper lives on.
  if (frames > sharedFrames_ || !shared_) {
    if (!failure_ && frames > 0)
      failure_ = "a call of " + std::to_string(frames) + " frames is more than the " +
                 std::to_string(sharedFrames_) + " the plug-in was prepared for";
    return silence();
  }
  // Channels are spaced by the prepared length, not this call's. With 512 frames prepared the
  // stride is 4096 bytes, so channel 2 starts at byte 8192 even for a call of 64 frames or of
  // 32-bit samples.
  const size_t stride = static_cast<size_t>(sharedFrames_) * sizeof(double);
  auto* base = static_cast<uint8_t*>(shared_);
  const auto channel = [&](int32_t c) {
    return reinterpret_cast<Sample*>(base + static_cast<size_t>(c) * stride);
  };
  const auto n = static_cast<size_t>(frames);
  // The inputs have to be in place before the request goes out, and the outputs are read only
  // after the reply: that exchange is what keeps the two processes from using the memory at once.
  for (int32_t c = 0; c < d_.inputs; ++c) std::copy(inputs[c], inputs[c] + n, channel(c));
  wire::Writer w(out_);
  w.op(Op::Process).flag(sizeof(Sample) == sizeof(double)).put(frames);
  w.put(static_cast<uint32_t>(changes.size()));
  for (const ParameterChange& c : changes) w.put(c.index).put(c.offset).put(c.value);
  if (!transact(Op::Process)) return silence();
  wire::Reader r = reply();
  // A set flag means that processing failed but the helper is still there; the outputs are copied
  // all the same.
  if (r.flag()) {
    std::string text = r.text();
    if (!failure_) failure_ = std::move(text);
  }
  // Outputs follow the inputs in the memory: with two inputs, output 0 is channel 2.
  for (int32_t c = 0; c < d_.outputs; ++c)
    std::copy(channel(d_.inputs + c), channel(d_.inputs + c) + n, outputs[c]);
}

bool Helper::loadPreset(const std::string& path, std::string& error, std::string& note,
                        std::vector<std::string>& warnings) {
  wire::Writer(out_).op(Op::LoadPreset).text(path);
  if (!transact(Op::LoadPreset)) {
    error = death_->text;
    return false;
  }
  wire::Reader r = reply();
  const bool ok = r.flag();
  std::string reason = r.text();
  note = r.text();
  const auto count = r.get<uint32_t>();
  // Testing r.ok() each time stops a damaged count from adding warnings long after the reply has
  // run out.
  for (uint32_t i = 0; i < count && r.ok(); ++i) warnings.push_back(r.text());
  if (!ok) error = std::move(reason);
  return r.ok() && ok;
}

bool Helper::presetBytes(std::vector<uint8_t>& bytes, std::string& error) {
  wire::Writer(out_).op(Op::PresetBytes);
  if (!transact(Op::PresetBytes)) {
    error = death_->text;
    return false;
  }
  wire::Reader r = reply();
  const bool ok = r.flag();
  std::string reason = r.text();
  bytes = r.bytes();
  if (!ok) error = std::move(reason);
  // A reply cut short counts as failure even when its flag says success.
  return r.ok() && ok;
}

// Comes before any use of the socket, the memory or the pid. In a forked copy the first call sets
// death_, so later ones end at the first test.
bool Helper::alive() {
  if (death_) return false;
  // A copy in a process forked from the one that started the helper: the
  // helper, its socket and its memory are not this copy's to use, end or
  // kill.
  if (getpid() != owner_) {
    death_ = IsolatedDeath{
        IsolatedDeath::Crashed,
        "the plug-in host belongs to process " + std::to_string(owner_) + ", not this one", 0};
    // Closes only this copy's descriptors; the original's stay open.
    disown();
    return false;
  }
  return true;
}

// Sends one request and takes one reply, which must begin with the same operation, so that the two
// sides cannot fall out of step. Each false return leaves death_ set.
bool Helper::transact(Op op) {
  if (!alive()) return false;
  // The frame opens with its length, which does not count its own 4 bytes: a buffer of 9 bytes is
  // sent with length 5. It is in the machine's own byte order, as both ends run on the same one.
  const auto length = static_cast<uint32_t>(out_.size() - sizeof(uint32_t));
  std::memcpy(out_.data(), &length, sizeof length);
  if (!sendFrame() || !receiveFrame()) return false;
  if (in_.empty() || static_cast<Op>(in_[0]) != op) {
    // In place of an answer, the helper may say what the plug-in threw before it ends.
    if (!in_.empty() && static_cast<Op>(in_[0]) == Op::Threw) {
      wire::Reader r(in_.data() + 1, in_.size() - 1);
      threw_ = r.text();
      concludeEnded();
    } else {
      concludeBroken();
    }
    return false;
  }
  return true;
}

bool Helper::sendFrame() {
  const uint8_t* at = out_.data();
  size_t left = out_.size();
  while (left > 0) {
    // May take only part of the frame, hence the loop. Without MSG_NOSIGNAL, writing to a closed
    // socket would raise SIGPIPE and could end this process.
    const ssize_t n = send(socket_, at, left, MSG_NOSIGNAL);
    if (n > 0) {
      at += n;
      left -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const Wait w = waitFor(POLLOUT);
      if (w == Wait::Ready) continue;
      if (w == Wait::Late)
        concludeLate();
      else
        concludeEnded();
      return false;
    }
    concludeEnded();  // the helper's end is closed: it has ended
    return false;
  }
  return true;
}

bool Helper::receiveBytes(uint8_t* into, size_t count) {
  while (count > 0) {
    const ssize_t n = recv(socket_, into, count, 0);
    if (n > 0) {
      into += n;
      count -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const Wait w = waitFor(POLLIN);
      if (w == Wait::Ready) continue;
      // What it sent before it ended is still there to read.
      if (w == Wait::Ended) {
        // Data may have come between the empty recv and the helper's end. Without this second
        // look, its last message, such as what the plug-in threw, would be lost.
        pollfd readable{socket_, POLLIN, 0};
        if (poll(&readable, 1, 0) > 0) continue;
        concludeEnded();
      } else {
        concludeLate();
      }
      return false;
    }
    // Reached on an error, or on recv giving 0, which means the helper's end is closed.
    concludeEnded();
    return false;
  }
  return true;
}

bool Helper::receiveFrame() {
  uint32_t length = 0;
  if (!receiveBytes(reinterpret_cast<uint8_t*>(&length), sizeof length)) return false;
  // A frame needs at least the byte for its operation, and the upper bound keeps a garbled length
  // from becoming a huge allocation.
  if (length == 0 || length > wire::kMaxFrameBytes) {
    concludeBroken();
    return false;
  }
  in_.resize(length);
  return receiveBytes(in_.data(), length);
}

// Each pass works out the time left anew, so interrupted or shortened polls do not stretch the
// deadline.
Helper::Wait Helper::waitFor(short events) {
  for (;;) {
    int timeout = -1;
    if (const std::optional<Clock::time_point> deadline = callDeadline()) {
      const auto left = *deadline - Clock::now();
      if (left <= Clock::duration::zero()) return Wait::Late;
      // Rounded up, so that 0.4 ms left waits 1 ms rather than spinning on 0. The cap keeps the
      // value within an int; a longer wait just goes round again.
      timeout = static_cast<int>(
          std::min<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 1 << 30));
    }
    // Without a pidfd, the helper's end is looked for now and then.
    if (pidfd_ < 0) timeout = timeout < 0 ? 20 : std::min(timeout, 20);
    pollfd fds[2] = {{socket_, events, 0}, {pidfd_, POLLIN, 0}};
    const int ready = poll(fds, pidfd_ >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) return Wait::Ended;
    // Looked at before the helper's end, so that an answer sent just before ending is still taken.
    if (ready > 0 && (fds[0].revents & events)) return Wait::Ready;
    // A closed or broken socket: the next call on it tells.
    if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR))) return Wait::Ready;
    if (ready > 0 && pidfd_ >= 0 && (fds[1].revents & POLLIN)) return Wait::Ended;
    if (pidfd_ < 0) {
      int status = 0;
      const pid_t reaped = waitpid(pid_, &status, WNOHANG);
      // ECHILD means there is no such child left to wait for: its status was taken elsewhere, and
      // it has ended.
      if (reaped == pid_ || (reaped < 0 && errno == ECHILD)) {
        // Reaped here: concludeEnded takes its status from what is kept.
        reaped_ = true;
        reapedStatus_ = status;
        reapedKnown_ = reaped == pid_;
        return Wait::Ended;
      }
    }
  }
}

// Looks at least once even for a wait of 0, since the time is tested only after the look.
bool Helper::endsWithin(Clock::duration wait) {
  if (reaped_) return true;
  const Clock::time_point until = Clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (pidfd_ >= 0) {
      pollfd ended{pidfd_, POLLIN, 0};
      const int ready = poll(&ended, 1, static_cast<int>(std::max<int64_t>(0, left)));
      if (ready > 0) return true;
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return false;
    } else {
      int status = 0;
      const pid_t reaped = waitpid(pid_, &status, WNOHANG);
      if (reaped == pid_ || (reaped < 0 && errno == ECHILD)) {
        reaped_ = true;
        reapedKnown_ = reaped == pid_;
        reapedStatus_ = status;
        return true;
      }
      // With no descriptors poll is just a sleep, here of at most 5 ms between looks.
      if (left > 0) poll(nullptr, 0, static_cast<int>(std::min<int64_t>(left, 5)));
    }
    if (Clock::now() >= until) return false;
  }
}

// Blocks until the helper ends, so callers first see it end or kill it. Calling again gives the
// kept status.
bool Helper::reap(int& status) {
  if (!reaped_) {
    pid_t reaped;
    while ((reaped = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    reapedKnown_ = reaped == pid_;
    reapedStatus_ = status;
  }
  status = reapedStatus_;
  return reapedKnown_;
}

// May be called repeatedly, as the descriptors are set to -1. The shared memory is left for end().
void Helper::release() {
  if (socket_ >= 0) close(socket_);
  if (pidfd_ >= 0) close(pidfd_);
  socket_ = pidfd_ = -1;
}

// Works out how the helper ended, going from the most telling account to the least: the exception
// it reported, then the signal, then the exit status.
void Helper::concludeEnded() {
  // Its socket is closed, or it was seen to end: a moment to finish ending.
  if (!endsWithin(kEndingGrace)) kill(pid_, SIGKILL);
  int status = 0;
  IsolatedDeath d;
  if (!reap(status)) {
    d.text = "ended; how, another part of this process took from it first";
  } else if (threw_) {
    d.text = "threw an exception: " + *threw_;
    d.code = WIFEXITED(status) ? static_cast<unsigned long>(WEXITSTATUS(status)) : 0;
  } else if (WIFSIGNALED(status)) {
    d.code = static_cast<unsigned long>(WTERMSIG(status));
    d.text = platform::deathText(d.code);
  } else {
    d.code = static_cast<unsigned long>(WEXITSTATUS(status));
    d.text = "exited with status " + std::to_string(d.code);
  }
  death_ = std::move(d);
  release();
}

// Ends a helper that overran its deadline. SIGKILL cannot be caught or ignored, so a hung plug-in
// does not hold up the reaping.
void Helper::concludeLate() {
  kill(pid_, SIGKILL);
  int status = 0;
  reap(status);
  // Gives the limit as it was set, not the time this call took: set at 10.0 s for 11.5 s, it reads
  // "1.5 s". Outside loading, only a set deadline_ can have led here.
  const double seconds =
      loading_ ? loadSeconds_ : std::chrono::duration<double>(*deadline_ - limitSetAt_).count();
  death_ = IsolatedDeath{IsolatedDeath::TimedOut, "no answer within " + secondsText(seconds), 0};
  release();
}

// After a reply that makes no sense nothing later on the socket can be relied on, so the helper is
// not asked to quit but killed.
void Helper::concludeBroken() {
  kill(pid_, SIGKILL);
  int status = 0;
  reap(status);
  death_ = IsolatedDeath{IsolatedDeath::Crashed,
                         "the plug-in host sent what is not an answer, and was killed",
                         static_cast<unsigned long>(SIGKILL)};
  release();
}

void Helper::disown() {
  release();
  // Makes end() pass over the request to quit, the kill and the wait.
  reaped_ = true;
}

void Helper::end() {
  if (getpid() != owner_) disown();
  // Skipped for a helper already concluded, disowned or never spawned. The test of pid_ matters,
  // since kill with -1 would signal every process this one may.
  if (pid_ > 0 && !death_ && !reaped_) {
    // Asked to end; the socket closed behind the request tells it too.
    wire::Writer w(out_);
    w.op(Op::Quit);
    w.finish();
    // Does not wait if the socket is full, and the result is not needed: the shutdown and, after
    // the grace, the kill take care of the rest.
    send(socket_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(socket_, SHUT_WR);
    if (!endsWithin(kEndingGrace)) kill(pid_, SIGKILL);
    int status = 0;
    reap(status);
  }
  release();
  // Done in a forked copy too, where it undoes only that copy's mapping and descriptor.
  if (shared_) munmap(shared_, sharedBytes_);
  if (memory_ >= 0) close(memory_);
}

}  // namespace

// Hands out a helper only once its description is in. On failure the helper object is destroyed on
// return, which ends the process if it is still running.
std::unique_ptr<IsolatedPlugin> openIsolatedPlugin(const std::string& path,
                                                   const IsolationOptions& options,
                                                   std::string& error,
                                                   std::optional<IsolatedDeath>& death) {
  death.reset();
  auto helper = std::make_unique<Helper>();
  if (helper->start(path, options, error)) return helper;
  // Stays empty where the plug-in was merely refused or the helper could not be started, so the
  // caller can tell that from a crash or a hang.
  death = helper->death();
  return nullptr;
}

}  // namespace tarnwick::host
