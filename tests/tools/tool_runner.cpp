#include "tests/tools/tool_runner.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/utf8_paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
extern char** environ;
#endif

namespace tarnwick::testing {
namespace fs = std::filesystem;

namespace {

fs::path binaryFolder() { return fs::path(platform::executablePath()).parent_path(); }

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef _WIN32
// Quotes one argument the way the C runtime splits a command line.
std::string quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string q = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') q.append(2 * slashes + 1, '\\');
    else q.append(slashes, '\\');
    slashes = 0;
    q += c;
  }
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

ToolRun runTool(const std::vector<std::string>& args) {
  static int counter = 0;
  const fs::path dir = fs::temp_directory_path();
  const std::string tag = "tarnwick-run-" + std::to_string(
#ifdef _WIN32
                                                GetCurrentProcessId()
#else
                                                getpid()
#endif
                                                ) + "-" + std::to_string(++counter);
  const fs::path outPath = dir / (tag + ".out");
  const fs::path errPath = dir / (tag + ".err");
  ToolRun run;
#ifdef _WIN32
  // The wide call, so that arguments outside the ANSI code page arrive whole.
  std::string command = quoted(toolPath().u8string());
  for (const std::string& a : args) command += " " + quoted(a);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(outPath.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileW(errPath.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  std::wstring line = platform::widened(command);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process))
    throw std::runtime_error("cannot start " + toolPath().u8string());
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(out);
  CloseHandle(err);
  run.exitCode = static_cast<int>(code);
#else
  std::vector<std::string> all{toolPath().string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + all[0]);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
  run.out = slurp(outPath);
  run.err = slurp(errPath);
#ifdef _WIN32
  // Text written by a Windows program ends its lines in CR LF.
  for (std::string* text : {&run.out, &run.err}) {
    std::string plain;
    for (size_t i = 0; i < text->size(); ++i)
      if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n')) plain += (*text)[i];
    *text = plain;
  }
#endif
  std::error_code ignored;
  fs::remove(outPath, ignored);
  fs::remove(errPath, ignored);
  return run;
}

ScratchFolder::ScratchFolder() {
  static int counter = 0;
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = fs::temp_directory_path() /
            ("tarnwick-test-" + std::to_string(entropy()) + "-" + std::to_string(++counter));
    if (fs::create_directory(path_)) return;
  }
  throw std::runtime_error("cannot make a scratch folder");
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::files() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Audio testSignal(int32_t sampleRate, int channels, int64_t frames, uint32_t seed) {
  Audio audio;
  audio.sampleRate = sampleRate;
  std::mt19937 noise(seed);
  for (int c = 0; c < channels; ++c) {
    std::vector<double> samples(static_cast<size_t>(frames));
    for (int64_t n = 0; n < frames; ++n) {
      const double t = double(n) / sampleRate;
      double v = 0.3 * std::sin(6.283185307179586 * (220.0 + 110.0 * c) * t) +
                 0.2 * std::sin(6.283185307179586 * 3150.0 * t + c) +
                 0.05 * (double(noise()) / 4294967296.0 - 0.5);
      // A stretch of digital silence, where the processor's input guard acts.
      if (n >= frames / 2 && n < frames / 2 + 300) v = 0.0;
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
  const int64_t got = reader->read(interleaved.data(), info.frames);
  Audio audio;
  audio.sampleRate = info.sampleRate;
  audio.channels.assign(static_cast<size_t>(info.channels), {});
  for (int64_t n = 0; n < got; ++n)
    for (int c = 0; c < info.channels; ++c)
      audio.channels[static_cast<size_t>(c)].push_back(interleaved[static_cast<size_t>(n * info.channels + c)]);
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
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, start.size(), start) == 0) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace tarnwick::testing
