// Where the tool's output goes: what OUT (or a preset's name) names decides
// how it is written, and nothing that is not the tool's to replace is
// replaced: links stay links, FIFOs and devices stay what they are, an
// existing file keeps its mode and owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>

#include "tests/tools/tool_runner.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kFrames = 4410;

// The tool's arguments for a render of dir's in.wav to out, with a preset
// saved when one is named.
std::vector<std::string> renderArgs(const ScratchFolder& dir, const std::string& out,
                                    const std::string& preset = {}) {
  std::vector<std::string> args{"render",  (dir / "in.wav").string(), out, "--quiet", "--set",
                                "fizz=0.3"};
  if (!preset.empty()) args.insert(args.end(), {"--save-preset", preset});
  return args;
}

void writeText(const fs::path& path, const std::string& text) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// The audio of a WAV file held in memory.
Audio wavFromBytes(const ScratchFolder& dir, const std::string& bytes) {
  const fs::path path = dir / "from-bytes.wav";
  writeText(path, bytes);
  Audio audio = readWav(path);
  fs::remove(path);
  return audio;
}

// Two runs at once to one OUT: each finishes its own file, the last to move
// its file into place wins, and no temporary file is left.
TEST(OutputTest, TwoRendersToTheSameOutAtOnceLeaveOneCompleteFile) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, kFrames), wav::Encoding::Float32);
  ScratchFolder refs;
  const std::string in = (dir / "in.wav").string();
  ASSERT_EQ(runTool({"render", in, (refs / "a.wav").string(), "--set", "hell=0"}).exitCode, 0);
  ASSERT_EQ(runTool({"render", in, (refs / "b.wav").string(), "--set", "hell=1"}).exitCode, 0);
  const Audio a = readWav(refs / "a.wav"), b = readWav(refs / "b.wav");
  ASSERT_NE(a.channels, b.channels);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string out = (dir / "out.wav").string();
    ToolProcess first({"render", in, out, "--set", "hell=0"});
    ToolProcess second({"render", in, out, "--set", "hell=1"});
    const ToolRun one = first.wait(), two = second.wait();
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(two.exitCode, 0) << two.err;
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"in.wav", "out.wav"}));
    const Audio got = readWav(dir / "out.wav");
    EXPECT_TRUE(got.channels == a.channels || got.channels == b.channels);
  }
}

// File names up to the system's limit of 255 bytes, for the audio and the
// preset: the temporary file beside each must fit the limit too.
TEST(OutputTest, NamesUpToTheLongestTheSystemTakes) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 441), wav::Encoding::Float32);
  for (size_t length : {240u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string out = std::string(length - 4, 'o') + ".wav";
    const std::string preset = std::string(length - 4, 'p') + ".fxp";
    const ToolRun run = runTool(renderArgs(dir, (dir / out).string(), (dir / preset).string()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"in.wav", out, preset}));
    fs::remove(dir / out);
    fs::remove(dir / preset);
  }
}

// OUT "-" is standard output, in WAV whatever IN is, with the summary line on
// standard error; no file named "-" is made.
TEST(OutputTest, DashIsStandardOutput) {
  ScratchFolder dir;
  const struct {
    const char* name;
    wav::Encoding input;
    std::vector<std::string> options;
    wav::Encoding written;
  } cases[] = {
      {"stereo", wav::Encoding::Float32, {}, wav::Encoding::Float32},
      {"mono", wav::Encoding::Float32, {"--mono"}, wav::Encoding::Float32},
      {"16-bit, at 64-bit precision",
       wav::Encoding::Pcm16,
       {"--precision", "64"},
       wav::Encoding::Pcm16},
      {"24-bit by --bits", wav::Encoding::Float32, {"--bits", "24"}, wav::Encoding::Pcm24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeWav(dir / "in.wav", testSignal(44100, 2, kFrames), c.input);
    std::vector<std::string> args{"render", (dir / "in.wav").string(), "-"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::vector<std::string> toFile{"render", (dir / "in.wav").string(),
                                    (dir / "file.wav").string()};
    toFile.insert(toFile.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(runTool(toFile).exitCode, 0);
    RunOptions options;
    options.binaryOutput = true;
    options.workingFolder = dir.path();
    const ToolRun run = runTool(args, options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("standard output: 0.10 s at 44100 Hz"), std::string::npos) << run.err;
    wav::Encoding encoding;
    const Audio expected = readWav(dir / "file.wav", &encoding);
    EXPECT_EQ(encoding, c.written);
    // The same bytes as the file, whichever writer made it; a float file's
    // header may carry a peak chunk, so for float the same samples.
    if (encoding == wav::Encoding::Float32) {
      const Audio streamed = wavFromBytes(dir, run.out);
      EXPECT_EQ(streamed.channels, expected.channels);
    } else {
      const std::vector<uint8_t> file = fileBytes(dir / "file.wav");
      EXPECT_EQ(run.out, std::string(file.begin(), file.end()));
    }
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"file.wav", "in.wav"}));
    fs::remove(dir / "file.wav");
  }
}

#ifndef _WIN32

struct stat statOf(const fs::path& path, bool followLinks = true) {
  struct stat info = {};
  const int result = followLinks ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
  EXPECT_EQ(result, 0) << path;
  return info;
}

// What OUT names, made before the run and looked at after it. Each case is
// run for the audio file and for the preset.
struct KindCase {
  const char* name;
  bool needsRoot;
  // Makes what `target` names in dir (with `other` as a second folder).
  std::function<void(const fs::path& target, const fs::path& other)> make;
  // After a successful run: that it is still what it was, and where the
  // written file is to be found (empty where it cannot be read back).
  std::function<fs::path(const fs::path& target, const fs::path& other)> check;
};

const KindCase kKinds[] = {
    {"a symbolic link into another folder", false,
     [](const fs::path& target, const fs::path& other) {
       writeText(other / "real", "old");
       chmod((other / "real").c_str(), 0640);
       fs::create_symlink("../other/real", target);
     },
     [](const fs::path& target, const fs::path& other) {
       EXPECT_TRUE(fs::is_symlink(target));
       if (fs::is_symlink(target)) {
         EXPECT_EQ(fs::read_symlink(target), "../other/real");
       }
       EXPECT_EQ(statOf(other / "real").st_mode & 07777, 0640u);
       return other / "real";
     }},
    {"a symbolic link to nothing yet", false,
     [](const fs::path& target, const fs::path&) { fs::create_symlink("../other/new", target); },
     [](const fs::path& target, const fs::path& other) {
       EXPECT_TRUE(fs::is_symlink(target));
       return other / "new";
     }},
    {"a file with a second hard link", false,
     [](const fs::path& target, const fs::path& other) {
       writeText(target, "old");
       fs::create_hard_link(target, other / "alias");
     },
     [](const fs::path& target, const fs::path& other) {
       EXPECT_EQ(statOf(target).st_ino, statOf(other / "alias").st_ino);
       EXPECT_EQ(statOf(target).st_nlink, 2u);
       return other / "alias";
     }},
    {"a file of mode 0600", false,
     [](const fs::path& target, const fs::path&) {
       writeText(target, "old");
       chmod(target.c_str(), 0600);
     },
     [](const fs::path& target, const fs::path&) {
       EXPECT_EQ(statOf(target).st_mode & 07777, 0600u);
       return target;
     }},
    {"a read-only file of another owner", true,
     [](const fs::path& target, const fs::path&) {
       writeText(target, "old");
       ASSERT_EQ(chown(target.c_str(), 1234, 5678), 0);
       chmod(target.c_str(), 0444);
     },
     [](const fs::path& target, const fs::path&) {
       const struct stat info = statOf(target);
       EXPECT_EQ(info.st_uid, 1234u);
       EXPECT_EQ(info.st_gid, 5678u);
       EXPECT_EQ(info.st_mode & 07777, 0444u);
       return target;
     }},
    {"a FIFO", false,
     [](const fs::path& target, const fs::path&) { ASSERT_EQ(mkfifo(target.c_str(), 0600), 0); },
     [](const fs::path& target, const fs::path&) {
       EXPECT_TRUE(S_ISFIFO(statOf(target, false).st_mode));
       return fs::path();
     }},
    {"a character device", true,
     [](const fs::path& target, const fs::path&) {
       ASSERT_EQ(mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // a null device
     },
     [](const fs::path& target, const fs::path&) {
       const struct stat info = statOf(target, false);
       EXPECT_TRUE(S_ISCHR(info.st_mode));
       EXPECT_EQ(info.st_rdev, makedev(1, 3));
       return fs::path();
     }},
};

// Runs the tool; what comes out of a FIFO at `fifo` meanwhile is returned.
std::string runDrainingFifo(const std::vector<std::string>& args, const fs::path& fifo,
                            ToolRun& run) {
  std::string drained;
  const int fd = fifo.empty() ? -1 : open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ToolProcess tool(args);
  char buffer[65536];
  for (bool more = true; more;) {
    more = tool.running();
    if (fd < 0) continue;
    pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, 5);
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
      drained.append(buffer, static_cast<size_t>(n));
  }
  run = tool.wait();
  if (fd >= 0) close(fd);
  return drained;
}

TEST(OutputTest, WhatOutNamesStaysWhatItIs) {
  ScratchFolder reference;
  writeWav(reference / "in.wav", testSignal(44100, 2, kFrames), wav::Encoding::Float32);
  ASSERT_EQ(runTool(renderArgs(reference, (reference / "out.wav").string(),
                               (reference / "p.fxp").string()))
                .exitCode,
            0);
  const Audio expectedAudio = readWav(reference / "out.wav");
  const std::vector<uint8_t> expectedPreset = fileBytes(reference / "p.fxp");
  for (const KindCase& c : kKinds) {
    for (bool preset : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (preset ? " as the preset" : " as OUT"));
      if (c.needsRoot && geteuid() != 0) {
        std::cout << "skipped " << c.name << ": only root may make it\n";
        continue;
      }
      ScratchFolder top;
      fs::create_directory(top / "dir");
      fs::create_directory(top / "other");
      const fs::path dir = top / "dir", other = top / "other";
      writeWav(dir / "in.wav", testSignal(44100, 2, kFrames), wav::Encoding::Float32);
      const fs::path target = dir / (preset ? "p.fxp" : "out.wav");
      c.make(target, other);
      const std::vector<std::string> before = ScratchFolder::namesIn(dir),
                                     beforeOther = ScratchFolder::namesIn(other);
      std::vector<std::string> args{"render",
                                    (dir / "in.wav").string(),
                                    preset ? (dir / "out.wav").string() : target.string(),
                                    "--quiet",
                                    "--set",
                                    "fizz=0.3"};
      if (preset) args.insert(args.end(), {"--save-preset", target.string()});
      try {
        ToolRun run;
        const std::string drained = runDrainingFifo(
            args, S_ISFIFO(statOf(target, false).st_mode) ? target : fs::path(), run);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const fs::path written = c.check(target, other);
        // Nothing more than was there, but the other output and the file a link leads to.
        auto with = [](std::vector<std::string> names, const std::string& name) {
          if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
          std::sort(names.begin(), names.end());
          return names;
        };
        EXPECT_EQ(ScratchFolder::namesIn(dir), preset ? with(before, "out.wav") : before);
        EXPECT_EQ(ScratchFolder::namesIn(other),
                  written.parent_path() == other ? with(beforeOther, written.filename().string())
                                                 : beforeOther);
        const bool isFifo = std::string(c.name) == "a FIFO";
        if (preset && isFifo) {
          EXPECT_EQ(std::vector<uint8_t>(drained.begin(), drained.end()), expectedPreset);
        } else if (preset && !written.empty()) {
          EXPECT_EQ(fileBytes(written), expectedPreset);
        } else if (isFifo) {
          EXPECT_EQ(wavFromBytes(reference, drained).channels, expectedAudio.channels);
        } else if (!written.empty()) {
          EXPECT_EQ(readWav(written).channels, expectedAudio.channels);
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
}

// What cannot be written is refused before the render starts, and left as it
// was: a socket, a block device, and a FIFO named for a format whose header
// cannot come first.
TEST(OutputTest, WhatCannotBeWrittenIsRefusedBeforeRendering) {
  struct RefusedCase {
    const char* name;
    bool needsRoot;
    const char* file;
    std::function<void(const fs::path&)> make;
    int exitCode;
    std::vector<std::string> messages;
  };
  const RefusedCase cases[] = {
      {"a socket",
       false,
       "out.wav",
       [](const fs::path& path) {
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address = {};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
         ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         close(s);
       },
       1,
       {"is a socket"}},
      {"a block device",
       true,
       "out.wav",
       [](const fs::path& path) {
         ASSERT_EQ(mknod(path.c_str(), S_IFBLK | 0600, makedev(7, 200)), 0);
       },
       1,
       {"is a block device"}},
      {"a FIFO for FLAC",
       false,
       "out.flac",
       [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       2,
       {"is a FIFO", "WAV only"}},
  };
  for (const RefusedCase& c : cases) {
    for (bool preset : {false, true}) {
      if (preset && std::string(c.file) != "out.wav") continue;
      SCOPED_TRACE(std::string(c.name) + (preset ? " as the preset" : " as OUT"));
      if (c.needsRoot && geteuid() != 0) {
        std::cout << "skipped " << c.name << ": only root may make it\n";
        continue;
      }
      ScratchFolder dir;
      writeWav(dir / "in.wav", testSignal(44100, 2, 441), wav::Encoding::Float32);
      const fs::path target = dir / c.file;
      c.make(target);
      const mode_t type = statOf(target, false).st_mode & S_IFMT;
      const std::vector<std::string> before = dir.files();
      RunOptions options;
      options.timeoutSeconds = 10;  // an open FIFO would wait for a reader for ever
      const ToolRun run =
          runTool(preset ? renderArgs(dir, (dir / "o.wav").string(), target.string())
                         : renderArgs(dir, target.string()),
                  options);
      EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
      for (const std::string& m : c.messages)
        EXPECT_NE(run.err.find(m), std::string::npos) << m << "\nin:\n" << run.err;
      EXPECT_EQ(dir.files(), before);
      EXPECT_EQ(statOf(target, false).st_mode & S_IFMT, type);
    }
  }
}

// A standard output that cannot take what is written is a failure.
TEST(OutputTest, StandardOutputThatCannotBeWrittenFails) {
  ScratchFolder dir;
  writeWav(dir / "in.wav", testSignal(44100, 2, 441), wav::Encoding::Float32);
  const std::vector<std::vector<std::string>> cases = {
      {"info"}, {"--help"}, {"render", "--help"}, {"render", (dir / "in.wav").string(), "-"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    RunOptions options;
    options.standardOutput = "/dev/full";
    options.workingFolder = dir.path();
    const ToolRun run = runTool(args, options);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("standard output"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    EXPECT_EQ(dir.files(), std::vector<std::string>{"in.wav"});
  }
}

#endif

}  // namespace
}  // namespace tarnwick::testing
