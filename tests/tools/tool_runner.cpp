/*
 * Starts the tool as a child process with its output sent to temporary files, and makes, writes
 * and reads the audio the tests compare. A ToolProcess launches in its constructor; running()
 * polls without blocking and records the exit code once, and wait() builds on it, adding the time
 * limit, then reads and deletes the captures. runTool does both in one step. The launch, the
 * polling and the kill each have a Windows and a POSIX branch that fill the same State. The audio
 * helpers turn per-channel samples into the interleaved order of the WAV reader and writer and
 * back.
 */
#include "tests/tools/tool_runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/process_start.h"
#include "platform/utf8_paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace tarnwick::testing {
namespace fs = std::filesystem;

namespace {

fs::path binaryFolder() { return fs::path(platform::executablePath()).parent_path(); }

// A file that cannot be opened reads as an empty string, not as an error; fileBytes inherits this.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef _WIN32
// Quotes one argument the way the C runtime splits a command line.
std::string quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string q = "\"";
  // Backslashes are held back until the next character is known, because they are only special in
  // front of a quote.
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // Before a quote the held backslashes double and one more escapes the quote: one backslash and
    // a quote become three backslashes and a quote. Before anything else they stay as they were.
    if (c == '"')
      q.append(2 * slashes + 1, '\\');
    else
      q.append(slashes, '\\');
    slashes = 0;
    q += c;
  }
  // The closing quote follows, so trailing backslashes double too; otherwise the last one would
  // escape it and the next argument would run into this one.
  q.append(2 * slashes, '\\');
  return q + "\"";
}
#endif

}  // namespace

fs::path toolPath() {
#ifdef _WIN32
  return binaryFolder() / "tarnwick.exe";
#else
  return binaryFolder() / "tarnwick";
#endif
}

fs::path ourPluginPath() { return binaryFolder() / TARNWICK_PLUGIN_FILE_NAME; }

fs::path fixturePath(const std::string& fileName) { return binaryFolder() / fileName; }

// Once finished is true the process has been reaped or its handle closed, so neither may be waited
// on again.
struct ToolProcess::State {
  RunOptions options;
  fs::path outPath, errPath;
  bool finished = false;
  int exitCode = -1;
  // Set when the State is made, just before the launch; the time limit counts from here, not from
  // the call to wait().
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
#ifdef _WIN32
  HANDLE process = nullptr;
#else
  pid_t pid = -1;
#endif
};

ToolProcess::ToolProcess(const std::vector<std::string>& args, const RunOptions& options)
    : state_(std::make_unique<State>()) {
  static int counter = 0;
  State& s = *state_;
  s.options = options;
  const fs::path dir = fs::temp_directory_path();
  // The process id keeps apart test programs running at once, the counter the runs within one
  // program.
  const std::string tag = "tarnwick-run-" +
                          std::to_string(
#ifdef _WIN32
                              GetCurrentProcessId()
#else
                              getpid()
#endif
                                  ) +
                          "-" + std::to_string(++counter);
  // An empty outPath marks redirected output, which wait() then neither reads nor deletes.
  s.outPath = options.standardOutput.empty() ? dir / (tag + ".out") : fs::path();
  s.errPath = dir / (tag + ".err");
  const fs::path outTarget =
      options.standardOutput.empty() ? s.outPath : fs::path(options.standardOutput);
  const fs::path program = options.program.empty() ? toolPath() : options.program;
#ifdef _WIN32
  // The wide call, so that arguments outside the ANSI code page arrive whole.
  std::string command = quoted(program.u8string());
  for (const std::string& a : args) command += " " + quoted(a);
  // The handles must be inheritable, or the child could not write to them.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(outTarget.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileW(s.errPath.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  std::wstring line = platform::widened(command);
  const std::wstring folder = options.workingFolder.wstring();
  DWORD startError = 0;
  const bool started =
      platform::startProcess(nullptr, line.data(), true, folder.empty() ? nullptr : folder.c_str(),
                             &startup, &process, &startError);
  // The child has its own inherited copies. Closing ours before the check frees them on a failed
  // start as well.
  CloseHandle(out);
  CloseHandle(err);
  if (!started)
    throw std::runtime_error("cannot start " + program.u8string() + " (error " +
                             std::to_string(startError) + ")");
  CloseHandle(process.hThread);
  s.process = process.hProcess;
#else
  // Everything the child needs is made before the fork: between fork and exec
  // it only makes system calls.
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  // These pointers lead into the strings of all, which must not change from here on.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string outName = outTarget.string(), errName = s.errPath.string();
  const std::string folder = options.workingFolder.string();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start " + all[0]);
  // The child leaves through _exit, so that the test program's exit handlers and buffered output
  // do not run a second time. A failed set-up shows as exit code 126 and a failed exec as 127, not
  // as an exception in the parent.
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(126);
    // Comes after the opens, so a relative output path is taken from the test's folder, but before
    // the exec, so a relative program path is taken from the new one.
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
    // The limit survives the exec and covers the captured output files too.
    if (options.fileSizeLimit > 0) {
      const rlimit limit = {options.fileSizeLimit, options.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  s.pid = pid;
#endif
}

// Blocks until the child ends or its time limit kills it, so that an uncollected run does not
// outlive its object.
ToolProcess::~ToolProcess() {
  if (!state_->finished) wait();
}

bool ToolProcess::running() {
  State& s = *state_;
  if (s.finished) return false;
#ifdef _WIN32
  if (WaitForSingleObject(s.process, 0) != WAIT_OBJECT_0) return true;
  DWORD code = 0;
  GetExitCodeProcess(s.process, &code);
  CloseHandle(s.process);
  s.exitCode = static_cast<int>(code);
#else
  int status = 0;
  // With WNOHANG, 0 means the child still runs; otherwise this call has reaped it.
  if (waitpid(s.pid, &status, WNOHANG) == 0) return true;
  // An abort, signal 6, gives 134.
  s.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
  s.finished = true;
  return false;
}

#ifndef _WIN32
void ToolProcess::signal(int number) { kill(state_->pid, number); }
#endif

// Collects the output once: the captures are deleted at the end, so a second call returns the exit
// code with empty text.
ToolRun ToolProcess::wait() {
  State& s = *state_;
  ToolRun run;
  const auto limit = s.started + std::chrono::seconds(s.options.timeoutSeconds);
  // running() is asked before the clock, so a tool that has already ended keeps its own exit code
  // even if the limit has passed.
  while (running()) {
    if (std::chrono::steady_clock::now() > limit) {
#ifdef _WIN32
      TerminateProcess(s.process, 1);
      WaitForSingleObject(s.process, INFINITE);
      CloseHandle(s.process);
#else
      kill(s.pid, SIGKILL);
      // Reaps the killed child, which would otherwise stay as a zombie.
      waitpid(s.pid, nullptr, 0);
#endif
      s.finished = true;
      run.timedOut = true;
      s.exitCode = -2;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.exitCode = s.exitCode;
  if (!s.outPath.empty()) run.out = slurp(s.outPath);
  run.err = slurp(s.errPath);
#ifdef _WIN32
  // Text written by a Windows program ends its lines in CR LF.
  for (std::string* text : {&run.out, &run.err}) {
    if (text == &run.out && s.options.binaryOutput) continue;
    std::string plain;
    // Drops a CR only directly before an LF; a lone CR stays.
    for (size_t i = 0; i < text->size(); ++i)
      if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n'))
        plain += (*text)[i];
    *text = plain;
  }
#endif
  std::error_code ignored;
  if (!s.outPath.empty()) fs::remove(s.outPath, ignored);
  fs::remove(s.errPath, ignored);
  return run;
}

ToolRun runTool(const std::vector<std::string>& args, const RunOptions& options) {
  return ToolProcess(args, options).wait();
}

ScratchFolder::ScratchFolder() {
  static int counter = 0;
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = fs::temp_directory_path() /
            ("tarnwick-test-" + std::to_string(entropy()) + "-" + std::to_string(++counter));
    // False means the name is already taken, so another is tried.
    if (fs::create_directory(path_)) return;
  }
  throw std::runtime_error("cannot make a scratch folder");
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare against fixed lists.
  std::sort(names.begin(), names.end());
  return names;
}

Audio testSignal(int32_t sampleRate, int channels, int64_t frames, uint32_t seed) {
  Audio audio;
  audio.sampleRate = sampleRate;
  // One generator runs on through the channels, so each gets different noise, and the same seed
  // repeats the whole signal.
  std::mt19937 noise(seed);
  for (int c = 0; c < channels; ++c) {
    std::vector<double> samples(static_cast<size_t>(frames));
    for (int64_t n = 0; n < frames; ++n) {
      const double t = double(n) / sampleRate;
      // Channel 0 has its low sine at 220 Hz, channel 1 at 330 Hz. The peak stays below 0.3 + 0.2
      // + 0.025 = 0.525. With 24000 frames the silence covers 12000 to 12299.
      double v = 0.3 * std::sin(6.283185307179586 * (220.0 + 110.0 * c) * t) +
                 0.2 * std::sin(6.283185307179586 * 3150.0 * t + c) +
                 0.05 * (double(noise()) / 4294967296.0 - 0.5);
      // A stretch of digital silence, where the processor's input guard acts.
      if (n >= frames / 2 && n < frames / 2 + 300) v = 0.0;
      // Rounding through float lets 32-bit and 64-bit files hold equal values.
      samples[static_cast<size_t>(n)] = static_cast<float>(v);
    }
    audio.channels.push_back(std::move(samples));
  }
  return audio;
}

void writeWav(const fs::path& path, const Audio& audio, wav::Encoding encoding) {
  wav::Info info;
  info.sampleRate = audio.sampleRate;
  info.channels = static_cast<int>(audio.channels.size());
  info.encoding = encoding;
  std::string error;
  auto writer = wav::Writer::create(path.u8string(), info, error);
  if (!writer) throw std::runtime_error("cannot write " + path.u8string() + ": " + error);
  std::vector<double> interleaved;
  // The frame count is channel 0's length, so the other channels must be at least as long.
  for (int64_t n = 0; n < audio.frames(); ++n)
    for (const auto& c : audio.channels) interleaved.push_back(c[static_cast<size_t>(n)]);
  if (!writer->write(interleaved.data(), audio.frames()) || !writer->close())
    throw std::runtime_error("cannot write " + path.u8string());
}

Audio readWav(const fs::path& path, wav::Encoding* encoding) {
  std::string error;
  auto reader = wav::Reader::open(path.u8string(), error);
  if (!reader) throw std::runtime_error("cannot read " + path.string() + ": " + error);
  const wav::Info& info = reader->info();
  if (encoding) *encoding = info.encoding;
  std::vector<double> interleaved(static_cast<size_t>(info.frames * info.channels));
  // Only the frames actually read are kept, so a short read gives shorter channels.
  const int64_t got = reader->read(interleaved.data(), info.frames);
  Audio audio;
  audio.sampleRate = info.sampleRate;
  audio.channels.assign(static_cast<size_t>(info.channels), {});
  for (int64_t n = 0; n < got; ++n)
    for (int c = 0; c < info.channels; ++c)
      audio.channels[static_cast<size_t>(c)].push_back(
          interleaved[static_cast<size_t>(n * info.channels + c)]);
  return audio;
}

std::vector<uint8_t> fileBytes(const fs::path& path) {
  std::string s = slurp(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& start) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The last line may lack its newline. A final newline adds no empty line: "a\nb\n" gives two
    // lines, and an empty start matches both.
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, start.size(), start) == 0) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace tarnwick::testing
