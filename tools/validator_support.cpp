/*
 * Runs named checks on a plug-in, prints a line for each, and turns crashes and hangs into
 * reported failures; it also plays test signals through a plug-in and measures the output.
 * Report::run records the check's name and deadline in file-wide variables, then calls the check
 * here or in a forked child that sends its outcome back through a pipe. The crash handlers and the
 * watchdog thread read those variables when the process has to end early. Because that state
 * belongs to the whole process, only one Report may exist at a time. Checks can use processSignal,
 * which builds a Rig, fills its buffers with a recognisable mark around the signal and returns
 * what it found as ProcessStats.
 */
#include "tools/validator_support.h"

#include <atomic>
#include <cfenv>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#if defined(__SSE__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#define TARNWICK_HAVE_SSE 1
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tarnwick::tools::validation {
namespace {

// What the crash and hang guards need, in fixed storage: they run when the
// process may be in any state and use nothing but write().
char gSubject[256];
char gCheck[256];
char gSeedText[32];
std::atomic<int> gPassed{0}, gFailed{0}, gSkipped{0};
std::atomic<int64_t> gDeadlineNs{0};       // for a check in this process; 0: none
// Kept apart from gDeadlineNs because the watchdog ends the whole process when that one passes,
// while an overdue child can be killed alone and the run continued.
std::atomic<int64_t> gChildDeadlineNs{0};  // for a check in a child process
std::atomic<bool> gRunning{false};
double gTimeoutSeconds = 0;
bool gIsolate = false;

// The step the running check is at, in memory a child process shares with
// its parent, so the parent can name it after the child died.
constexpr size_t kStepBytes = 256;
// Used when checks run in this process or the shared mapping could not be made. In the latter case
// a child writes to its own copy, and the parent has no step to name.
char gStepFallback[kStepBytes];
char* gStep = gStepFallback;

// Loops because write may accept only part of the text. On an error it gives up, as there is
// nowhere left to report it.
void rawWrite(const char* text) {
  size_t n = std::strlen(text);
#ifdef _WIN32
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(n), &written, nullptr);
#else
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
#endif
}

// Builds the digits backwards from the end of the buffer: -42 stores 2, then 4, then the sign. The
// 24 bytes hold the longest 64-bit value with its sign and terminator.
void rawNumber(long long v) {
  char digits[24];
  int i = sizeof digits - 1;
  digits[i] = '\0';
  bool negative = v < 0;
  // Negating as unsigned is defined even for the lowest long long, whose positive counterpart does
  // not fit the signed type.
  unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  // The test comes last so that zero still yields one digit.
  do {
    digits[--i] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u > 0);
  if (negative) digits[--i] = '-';
  rawWrite(digits + i);
}

// Mirrors the line of Report::finish without printf, which must not be called from a crash
// handler. Keep the two wordings alike.
void rawSummary() {
  rawWrite(gSubject);
  rawWrite(": ");
  rawNumber(gPassed + gFailed + gSkipped);
  rawWrite(" checks, ");
  rawNumber(gPassed);
  rawWrite(" passed, ");
  rawNumber(gFailed);
  rawWrite(" failed, ");
  rawNumber(gSkipped);
  rawWrite(" skipped (seed ");
  rawWrite(gSeedText);
  rawWrite("); validation stopped\n");
}

void rawFailLine(const char* reason) {
  rawWrite("FAIL  ");
  rawWrite(gCheck);
  rawWrite(": ");
  rawWrite(reason);
  if (gStep[0] != '\0') {
    rawWrite(" (at: ");
    rawWrite(gStep);
    rawWrite(")");
  }
  rawWrite("\n");
}

// Called from the crash handlers and the watchdog. The failure is counted before the summary is
// written, so the totals include the check that ended the run.
[[noreturn]] void abortRun(const char* reason) {
  rawFailLine(reason);
  ++gFailed;
  rawSummary();
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 1);
#endif
  // Skips exit handlers and static destructors. Among the latter is that of gWatchdog, which would
  // call std::terminate on a thread still joinable.
  _exit(1);
}

const char* crashText(int signal) {
  switch (signal) {
#ifndef _WIN32
    case SIGSEGV: return "the plug-in crashed (segmentation fault: a bad memory access)";
    case SIGBUS: return "the plug-in crashed (bus error)";
    case SIGFPE: return "the plug-in crashed (arithmetic exception)";
    case SIGILL: return "the plug-in crashed (illegal instruction)";
#endif
    case SIGABRT: return "the plug-in aborted the process";
    default: return "the plug-in crashed";
  }
}

#ifdef _WIN32
// Needs no break or return, since abortRun does not come back. Missing exception details give code
// 0 and so the general text.
LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
  const DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: abortRun("the plug-in crashed (access violation)");
    case EXCEPTION_STACK_OVERFLOW: abortRun("the plug-in crashed (stack overflow)");
    case EXCEPTION_INT_DIVIDE_BY_ZERO: abortRun("the plug-in crashed (integer division by zero)");
    case EXCEPTION_ILLEGAL_INSTRUCTION: abortRun("the plug-in crashed (illegal instruction)");
    default: abortRun("the plug-in crashed (unhandled exception)");
  }
}
extern "C" void onAbortSignal(int) { abortRun(crashText(SIGABRT)); }
#else
extern "C" void onCrashSignal(int signal) { abortRun(crashText(signal)); }

// Used twice: to install the handlers, and to put the defaults back in a forked child.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
#endif

void installCrashGuards() {
#ifdef _WIN32
  SetUnhandledExceptionFilter(onUnhandledException);
  std::signal(SIGABRT, onAbortSignal);
#else
  // Its own stack, so that a stack overflow can still be reported.
  static std::vector<char> alternate(1 << 16);
  // The vector is static because the system goes on using this memory after the function returns.
  // sigaltstack applies to the calling thread only.
  stack_t ss = {};
  ss.ss_sp = alternate.data();
  ss.ss_size = alternate.size();
  sigaltstack(&ss, nullptr);
  struct sigaction action = {};
  action.sa_handler = onCrashSignal;
  // Without this flag the handler would run on the stack that has just overflowed and fault again.
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int s : kCrashSignals) sigaction(s, &action, nullptr);
#endif
}

// Deadlines use the steady clock, so setting the system time during a check neither shortens nor
// extends its limit.
int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void timeoutText(char* text, size_t size) {
  std::snprintf(text, size, "the plug-in did not return within %.0f s", gTimeoutSeconds);
}

// Wakes every 100 ms, so a hang is noticed up to about that much late. It ends the whole process
// because a thread stuck inside the plug-in cannot be stopped by itself.
void watchdog() {
  while (gRunning) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t deadline = gDeadlineNs.load();
    if (deadline != 0 && nowNs() > deadline) {
      char reason[96];
      timeoutText(reason, sizeof reason);
      abortRun(reason);
    }
  }
}

// Cuts text that is too long and always terminates it. Passing it through "%s" keeps percent signs
// in names from being read as formats.
void copyInto(char* dst, size_t size, const std::string& text) {
  std::snprintf(dst, size, "%s", text.c_str());
}

#ifndef _WIN32
// Runs check in a child process and reads its outcome back through a pipe.
Outcome runIsolated(const std::function<Outcome()>& check) {
  int fds[2];
  if (pipe(fds) != 0) return check();
  // Text still buffered at the fork would exist in both processes and be printed twice, as the
  // child flushes its streams too.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return check();
  }
  if (child == 0) {
    close(fds[0]);
    // The child dies of a crash, and its parent reports it and goes on.
    for (int s : kCrashSignals) std::signal(s, SIG_DFL);
    Outcome outcome;
    try {
      outcome = check();
    } catch (const std::exception& e) {
      outcome = Outcome::fail(std::string("the check stopped: ") + e.what());
    }
    // The message is one character for the kind followed by the text, so kind 1 with the text
    // "late" travels as "1late". It is never empty, which lets the parent take an empty message as
    // a child that gave no result.
    std::string message(1, static_cast<char>('0' + outcome.kind));
    message += outcome.text;
    const char* p = message.data();
    size_t left = message.size();
    while (left > 0) {
      ssize_t w = write(fds[1], p, left);
      if (w <= 0) break;
      p += w;
      left -= static_cast<size_t>(w);
    }
    // _exit does not flush the streams, so what the check printed would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    // No exit handlers: they belong to the parent, the plug-in's among them.
    _exit(0);
  }
  // The parent must give up its own write end, or read would never report the end of the pipe
  // after the child is gone.
  close(fds[1]);
  std::string message;
  bool timedOut = false;
  for (;;) {
    struct pollfd pfd = {fds[0], POLLIN, 0};
    const int64_t deadline = gChildDeadlineNs.load();
    int waitMs = -1;
    if (deadline != 0) {
      // Whole milliseconds, so less than one left already counts as timed out.
      const int64_t left = (deadline - nowNs()) / 1000000;
      if (left <= 0) {
        timedOut = true;
        break;
      }
      // Waits for the time left but at most a second: 120 s left gives 1000 ms, 250 ms left gives
      // 250. With no deadline the wait stays at -1, which means without limit.
      waitMs = static_cast<int>(std::min<int64_t>(left, 1000));
    }
    const int ready = poll(&pfd, 1, waitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    message.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  // Must come before waitpid, which would otherwise wait for a child that may never end.
  if (timedOut) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  auto where = [] { return gStep[0] ? std::string(" (at: ") + gStep + ")" : std::string(); };
  // Tested before the signal status, because the SIGKILL sent above would otherwise be reported as
  // a crash of the plug-in.
  if (timedOut) {
    char reason[96];
    timeoutText(reason, sizeof reason);
    return Outcome::fail(reason + where());
  }
  if (WIFSIGNALED(status)) return Outcome::fail(crashText(WTERMSIG(status)) + where());
  if (message.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Outcome::fail("the check's process ended without a result (status " +
                         std::to_string(status) + ")" + where());
  const int kind = message[0] - '0';
  return {static_cast<Outcome::Kind>(kind), message.substr(1)};
}
#endif

std::thread gWatchdog;

// The bit pattern the host leaves in output buffers and guard zones: a quiet
// NaN with a payload no arithmetic produces.
constexpr uint32_t kFloatMark = 0x7FC0BEEFu;
constexpr uint64_t kDoubleMark = 0x7FF8BEEFDEADBEEFull;

template <typename Sample>
Sample markValue() {
  Sample v;
  if constexpr (sizeof(Sample) == 4) std::memcpy(&v, &kFloatMark, 4);
  else std::memcpy(&v, &kDoubleMark, 8);
  return v;
}

// Compares bits, since a NaN is unequal even to itself and any other NaN must not pass for the
// mark.
template <typename Sample>
bool isMark(Sample v) {
  if constexpr (sizeof(Sample) == 4) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits == kFloatMark;
  } else {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return bits == kDoubleMark;
  }
}

// Extra samples behind each channel's capacity, so that a write past a full-sized block lands in
// owned memory and is detected.
constexpr int32_t kGuardSamples = 64;

}  // namespace

// The texts and gStep are set before the guards are installed and the watchdog starts, because
// both read them.
Report::Report(std::string subject, uint64_t seed, double timeoutSeconds, bool isolate) {
  copyInto(gSubject, sizeof gSubject, subject);
  std::snprintf(gSeedText, sizeof gSeedText, "%" PRIu64, seed);
  copyInto(gCheck, sizeof gCheck, "starting");
  gTimeoutSeconds = timeoutSeconds;
  gIsolate = isolate && canIsolate();
#ifndef _WIN32
  if (gIsolate) {
    // MAP_SHARED makes a child's writes visible here; ordinary memory would be copied at the fork.
    // An anonymous mapping starts zeroed, so the step is empty.
    void* shared = mmap(nullptr, kStepBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared != MAP_FAILED) gStep = static_cast<char*>(shared);
  }
#endif
  installCrashGuards();
  gRunning = true;
  // A timeout of 0 starts no thread. A fork copies only the calling thread, so the watchdog does
  // not run in a child.
  if (timeoutSeconds > 0) gWatchdog = std::thread(watchdog);
}

Report::~Report() {
  // Must precede the join, or the watchdog would never leave its loop. The join can take one sleep
  // of 100 ms.
  gRunning = false;
  if (gWatchdog.joinable()) gWatchdog.join();
}

bool Report::canIsolate() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

// Replaces the previous step, cut to 255 bytes. In a child it writes to the shared memory, so the
// text outlives a crash.
void step(const std::string& what) { copyInto(gStep, kStepBytes, what); }

void Report::run(const std::string& name, const std::function<Outcome()>& check, bool isolated) {
  copyInto(gCheck, sizeof gCheck, name);
  // Otherwise a failure before the first step would name a step of the previous check.
  gStep[0] = '\0';
  // An isolated check's child is timed by this process; the watchdog times
  // checks that run here.
  const int64_t deadline =
      gTimeoutSeconds > 0 ? nowNs() + static_cast<int64_t>(gTimeoutSeconds * 1e9) : 0;
  Outcome outcome;
  (void)isolated;  // unused where there are no child processes
#ifndef _WIN32
  if (gIsolate && isolated) {
    gChildDeadlineNs = deadline;
    outcome = runIsolated(check);
    gChildDeadlineNs = 0;
  } else
#endif
  {
    gDeadlineNs = deadline;
    try {
      outcome = check();
    } catch (const std::exception& e) {
      outcome = Outcome::fail(std::string("the check stopped: ") + e.what());
    }
  }
  // Disarms the watchdog, so time spent between checks counts against none of them.
  gDeadlineNs = 0;
  gStep[0] = '\0';
  const char* word = outcome.kind == Outcome::Pass ? "PASS" : outcome.kind == Outcome::Fail ? "FAIL" : "SKIP";
  (outcome.kind == Outcome::Pass ? gPassed : outcome.kind == Outcome::Fail ? gFailed : gSkipped)++;
  std::printf("%s  %s%s%s\n", word, name.c_str(), outcome.text.empty() ? "" : ": ",
              outcome.text.c_str());
  // Nothing may wait in the buffer if the next check brings the process down.
  std::fflush(stdout);
}

int Report::passed() const { return gPassed; }
int Report::failed() const { return gFailed; }
int Report::skipped() const { return gSkipped; }

// Returns 1 if any check failed, else 0; skipped checks do not count against the run.
int Report::finish() {
  std::printf("%s: %d checks, %d passed, %d failed, %d skipped (seed %s)\n", gSubject,
              gPassed + gFailed + gSkipped, gPassed.load(), gFailed.load(), gSkipped.load(),
              gSeedText);
  std::fflush(stdout);
  return gFailed > 0 ? 1 : 0;
}

// Depends only on channel, frame number and rate, with no stored state, so the same stretch is
// identical however it is split into blocks.
double Signal::at(int channel, int64_t n, double sampleRate) const {
  switch (kind) {
    case SignalKind::Silence: return 0.0;
    case SignalKind::Constant: return constant;
    case SignalKind::Tone: break;
  }
  const double t = double(n) / sampleRate;
  const double pi2 = 6.283185307179586;
  const double f = channel == 0 ? 441.0 : 663.0;
  // A noise value from the frame number alone (a 64-bit integer hash).
  uint64_t h = static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(channel);
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  // The top 53 bits scaled by 2^-53 give a value from 0 up to but not including 1; shifted and
  // scaled, the noise stays within 0.025 of zero.
  const double noise = (double(h >> 11) * 0x1.0p-53 - 0.5) * 0.05;
  // The amplitudes add up to at most 0.35 + 0.175 + 0.025 = 0.55.
  return 0.35 * std::sin(pi2 * f * t) + 0.35 * std::sin(pi2 * 3.1 * f * t) * 0.5 + noise;
}

void ProcessStats::merge(const ProcessStats& o) {
  frames += o.frames;
  peak = std::fmax(peak, o.peak);
  nonFinite += o.nonFinite;
  denormal += o.denormal;
  unwritten += o.unwritten;
  wroteBeyond = wroteBeyond || o.wroteBeyond;
  changedInput = changedInput || o.changedInput;
}

// An empty result means no problem was found. A bound of 0 or less turns the peak test off.
// Denormals are counted but not mentioned here. Nine digits are enough to tell 1 from the next
// float above it.
std::string ProcessStats::problems(double bound) const {
  std::string p;
  auto add = [&](const std::string& s) { p += (p.empty() ? "" : "; ") + s; };
  if (unwritten > 0) add(std::to_string(unwritten) + " output samples left unwritten");
  if (nonFinite > 0) add(std::to_string(nonFinite) + " output samples not finite");
  if (wroteBeyond) add("wrote past the end of the block");
  if (changedInput) add("wrote into its input buffers");
  if (bound > 0 && peak > bound) {
    char text[96];
    std::snprintf(text, sizeof text, "output peak %.9g beyond the bound %.9g", peak, bound);
    add(text);
  }
  return p;
}

template <typename Sample>
Rig<Sample>::Rig(int32_t inputs, int32_t outputs, int32_t maxFrames)
    : inputs_(inputs),
      outputs_(outputs),
      capacity_(maxFrames),
      in_(static_cast<size_t>(inputs), std::vector<Sample>(static_cast<size_t>(maxFrames + kGuardSamples))),
      out_(static_cast<size_t>(outputs), std::vector<Sample>(static_cast<size_t>(maxFrames + kGuardSamples))) {
  // These pointers stay valid only while the channel vectors are not resized.
  for (auto& c : in_) inPtr_.push_back(c.data());
  for (auto& c : out_) outPtr_.push_back(c.data());
  // A closing null keeps each list non-empty, so data() points at a real entry even for a plug-in
  // without inputs or outputs.
  inPtr_.push_back(nullptr);
  outPtr_.push_back(nullptr);
}

// Position is advanced by the frames played, so a following call continues the signal where this
// one stopped. The block size and capacity must be above zero when there are frames to play, or
// the loop would make no progress. If keep is given, its old contents are replaced with each
// output channel's samples.
template <typename Sample>
ProcessStats Rig<Sample>::run(host::PluginInstance& plugin, int64_t frames, int32_t blockSize,
                              const Signal& signal, int64_t& position, bool inPlace,
                              std::vector<std::vector<double>>* keep) {
  ProcessStats stats;
  const double rate = plugin.context().sampleRate.load();
  const Sample mark = markValue<Sample>();
  std::vector<Sample*> outputs = outPtr_;
  // Only channels that exist on both sides share a buffer; further outputs keep their own.
  if (inPlace)
    for (int32_t c = 0; c < std::min(inputs_, outputs_); ++c) outputs[static_cast<size_t>(c)] = in_[static_cast<size_t>(c)].data();
  if (keep) keep->assign(static_cast<size_t>(outputs_), {});
  std::vector<std::vector<Sample>> inputCopy(static_cast<size_t>(inputs_));
  int64_t done = 0;
  // A zero-frame call comes first when there is nothing to do; it must not
  // touch the outputs either.
  do {
    // 1000 frames in blocks of 512 give calls of 512 and 488.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>({frames - done, blockSize, capacity_}));
    for (int32_t c = 0; c < inputs_; ++c) {
      auto& buffer = in_[static_cast<size_t>(c)];
      for (int32_t i = 0; i < n; ++i) buffer[static_cast<size_t>(i)] = static_cast<Sample>(signal.at(c, position + i, rate));
      // Marks the rest of the input as well. In place this is the output's guard zone, and a
      // plug-in that reads too far picks up NaN.
      for (int32_t i = n; i < capacity_ + kGuardSamples; ++i) buffer[static_cast<size_t>(i)] = mark;
      if (!inPlace) inputCopy[static_cast<size_t>(c)].assign(buffer.begin(), buffer.begin() + n);
    }
    // Repeated for every block, or samples left over from the previous one would pass as written.
    for (auto& buffer : out_) std::fill(buffer.begin(), buffer.end(), mark);
    if constexpr (sizeof(Sample) == 4) plugin.process(inPtr_.data(), outputs.data(), n);
    else plugin.processDouble(inPtr_.data(), outputs.data(), n);

    for (int32_t c = 0; c < outputs_; ++c) {
      const Sample* o = outputs[static_cast<size_t>(c)];
      for (int32_t i = 0; i < n; ++i) {
        const Sample v = o[i];
        // In place the buffer already held the signal, so an untouched sample cannot be
        // recognised; a mark found there counts as not finite.
        if (isMark(v) && !inPlace) {
          ++stats.unwritten;
        } else if (!std::isfinite(v)) {
          ++stats.nonFinite;
        } else {
          const double a = std::fabs(static_cast<double>(v));
          if (a > stats.peak) stats.peak = a;
          // min() is the smallest normal value of the sample type, about 1.18e-38 for float, so
          // anything nonzero below it is denormal.
          if (a != 0.0 && a < std::numeric_limits<Sample>::min()) ++stats.denormal;
        }
        if (keep) (*keep)[static_cast<size_t>(c)].push_back(static_cast<double>(v));
      }
      // With a capacity of 512 and a block of 100, samples 100 to 575 must still hold the mark.
      for (int32_t i = n; i < capacity_ + kGuardSamples; ++i)
        if (!isMark(o[i])) stats.wroteBeyond = true;
    }
    if (!inPlace)
      for (int32_t c = 0; c < inputs_; ++c)
        for (int32_t i = 0; i < n; ++i) {
          const Sample a = in_[static_cast<size_t>(c)][static_cast<size_t>(i)];
          const Sample b = inputCopy[static_cast<size_t>(c)][static_cast<size_t>(i)];
          // Bytes are compared so that NaN input left alone counts as unchanged; with != it would
          // always differ.
          if (std::memcmp(&a, &b, sizeof a) != 0) stats.changedInput = true;
        }
    done += n;
    position += n;
    stats.frames += n;
  } while (done < frames);
  return stats;
}

// The member definitions are in this source file, so both sample types are instantiated here for
// code elsewhere to link against.
template class Rig<float>;
template class Rig<double>;

// Makes a new Rig for each call, sized to the block. Continuity between calls rests on the
// plug-in's own state and on position.
ProcessStats processSignal(host::PluginInstance& plugin, bool doublePrecision, int64_t frames,
                           int32_t blockSize, const Signal& signal, int64_t& position, bool inPlace,
                           std::vector<std::vector<double>>* keep) {
  if (doublePrecision) {
    Rig<double> rig(plugin.numInputs(), plugin.numOutputs(), blockSize);
    return rig.run(plugin, frames, blockSize, signal, position, inPlace, keep);
  }
  Rig<float> rig(plugin.numInputs(), plugin.numOutputs(), blockSize);
  return rig.run(plugin, frames, blockSize, signal, position, inPlace, keep);
}

FloatingPointControl FloatingPointControl::current() {
  FloatingPointControl c;
#ifdef TARNWICK_HAVE_SSE
  c.sse = _mm_getcsr() & ~0x3Fu;  // without the sticky exception flags
#endif
  c.rounding = std::fegetround();
  return c;
}

// Takes the control bits from the argument but leaves the thread's current exception flags as they
// are, matching current(), which drops them.
void FloatingPointControl::set(const FloatingPointControl& control) {
#ifdef TARNWICK_HAVE_SSE
  _mm_setcsr((control.sse & ~0x3Fu) | (_mm_getcsr() & 0x3Fu));
#endif
  std::fesetround(control.rounding);
}

bool FloatingPointControl::hasSse() {
#ifdef TARNWICK_HAVE_SSE
  return true;
#else
  return false;
#endif
}

std::string FloatingPointControl::describe() const {
  char text[64];
  std::snprintf(text, sizeof text, "SSE control 0x%04X, rounding %d", sse, rounding);
  return text;
}

}  // namespace tarnwick::tools::validation
