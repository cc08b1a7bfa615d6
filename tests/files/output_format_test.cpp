// The choice of an output's format from its name, the input's format and
// --format and --bits: what each build writes and what it refuses, and why.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "files/audio_file.h"
#include "files/backend.h"
#include "files/wav_file.h"

#ifndef _WIN32
#include <sndfile.h>
#endif

namespace tarnwick::files {
namespace {

using wav::Encoding;

// Goes through wavFormat, not the SF_FORMAT constants, because the shared rows must also compile
// on Windows, where sndfile.h is not included.
AudioFormat wavIn(Encoding encoding) { return wavFormat(encoding); }

// One call of outputFormatFor and its outcome. An empty messages list marks a row as a success, so
// a row for a refusal needs at least one message or it is checked as a success.
struct Case {
  const char* name;
  AudioFormat input;
  const char* out;
  // The text of --format, then of --bits, with an empty string for an option not given. Bits stay
  // text so that a spelling such as "32f" can be tried.
  OutputRequest request;
  // Otherwise the words for the target, which a refusal can quote: "a FIFO" comes back in
  // "/tmp/out.flac is a FIFO, which takes WAV only".
  const char* straightThrough;             // "" for a file
  // Not looked at in a refusal row, which leaves it as {}.
  AudioFormat expected;                    // when the choice succeeds
  // Each entry has to occur somewhere in the reason; their order and the text between them are not
  // checked.
  std::vector<std::string> messages = {};  // in the reason, when it fails
};

// Gives the rows common to both builds, followed by those of the build being compiled.
std::vector<Case> cases() {
  // These rows expect WAV or a refusal, so they have to hold in either build. A message added here
  // must be a fragment that both builds' reasons contain.
  std::vector<Case> all = {
      {"the input's encoding", wavIn(Encoding::Pcm24), "out.wav", {}, "", wavIn(Encoding::Pcm24)},
      {"--bits 16", wavIn(Encoding::Float32), "out.wav", {"", "16"}, "", wavIn(Encoding::Pcm16)},
      {"--bits 24", wavIn(Encoding::Float64), "OUT.WAVE", {"", "24"}, "", wavIn(Encoding::Pcm24)},
      {"--bits 32 is float",
       wavIn(Encoding::Pcm16),
       "out.wav",
       {"", "32"},
       "",
       wavIn(Encoding::Float32)},
      {"--bits 64 is float",
       wavIn(Encoding::Pcm16),
       "out",
       {"", "64"},
       "",
       wavIn(Encoding::Float64)},
      {"--format in capitals, no extension",
       wavIn(Encoding::Pcm16),
       "out",
       {"WAV", ""},
       "",
       wavIn(Encoding::Pcm16)},
      {"--format over an extension that names none",
       wavIn(Encoding::Pcm16),
       "out.take1",
       {"wav", "24"},
       "",
       wavIn(Encoding::Pcm24)},
      {"straight through, the input's encoding",
       wavIn(Encoding::Pcm24),
       "-",
       {},
       "standard output",
       wavIn(Encoding::Pcm24)},
      {"straight through with --bits",
       wavIn(Encoding::Float32),
       "-",
       {"wav", "16"},
       "standard output",
       wavIn(Encoding::Pcm16)},
      {"unknown --format",
       wavIn(Encoding::Pcm16),
       "out.wav",
       {"xyz", ""},
       "",
       {},
       {"--format xyz: no audio format has that name"}},
      {"unknown extension",
       wavIn(Encoding::Pcm16),
       "out.xyz",
       {},
       "",
       {},
       {"the extension '.xyz' of out.xyz: no audio format has that name"}},
      {"bits of no sample format",
       wavIn(Encoding::Pcm16),
       "out.wav",
       {"", "20"},
       "",
       {},
       {"--bits 20: give 16 or 24 for integer PCM, 32 or 64 for float"}},
      {"bits spelt otherwise",
       wavIn(Encoding::Pcm16),
       "out.wav",
       {"", "32f"},
       "",
       {},
       {"--bits 32f: "}},
      {"FLAC straight through",
       wavIn(Encoding::Pcm16),
       "-",
       {"flac", ""},
       "standard output",
       {},
       {"--format flac", "WAV only"}},
  };
#ifdef _WIN32
  // A format that only the Linux build writes gets its own reason, unlike the unknown name xyz.
  // The last row shows --format winning over the extension: wav with out.flac gives 16-bit WAV.
  const std::vector<Case> windows = {
      {"FLAC by --format",
       wavIn(Encoding::Pcm16),
       "out.wav",
       {"flac", ""},
       "",
       {},
       {"--format flac: this build writes WAV only; the Linux build writes 'flac'"}},
      {"AIFF by the extension",
       wavIn(Encoding::Pcm16),
       "out.aiff",
       {"", "24"},
       "",
       {},
       {"the extension '.aiff' of out.aiff: this build writes WAV only; the Linux build writes "
        "'aiff'"}},
      {"--format wav over another format's extension",
       wavIn(Encoding::Pcm16),
       "out.flac",
       {"wav", ""},
       "",
       wavIn(Encoding::Pcm16)},
  };
  all.insert(all.end(), windows.begin(), windows.end());
#else
  // A float input shows what happens when the target cannot keep the encoding: FLAC without --bits
  // becomes 24-bit PCM.
  const AudioFormat floatWav{SF_FORMAT_WAV, SF_FORMAT_FLOAT};
  // Vorbis and Opus share the OGG container, so only the encoding tells them apart. This serves
  // both as an expected result and as an input.
  const AudioFormat vorbis{SF_FORMAT_OGG, SF_FORMAT_VORBIS};
  // The container comes from --format, then from the extension, then from the input: FLAC input,
  // "out" and --bits 24 give 24-bit FLAC. The FIFO row only passes the words; no FIFO is created.
  const std::vector<Case> withLibsndfile = {
      {"FLAC by --format over the extension",
       floatWav,
       "out.wav",
       {"flac", ""},
       "",
       {SF_FORMAT_FLAC, SF_FORMAT_PCM_24}},
      {"FLAC 16-bit", floatWav, "out.flac", {"", "16"}, "", {SF_FORMAT_FLAC, SF_FORMAT_PCM_16}},
      {"FLAC in float",
       floatWav,
       "out.flac",
       {"", "32"},
       "",
       {},
       {"--bits 32 (32-bit float) does not fit the extension '.flac' of out.flac, FLAC",
        "which holds --bits 16 or 24"}},
      {"AIFF in 64-bit float",
       {SF_FORMAT_WAV, SF_FORMAT_PCM_16},
       "out.take1",
       {"aiff", "64"},
       "",
       {SF_FORMAT_AIFF, SF_FORMAT_DOUBLE}},
      {"Ogg by --format", floatWav, "out", {"ogg", ""}, "", vorbis},
      {"Ogg with bits",
       floatWav,
       "out",
       {"ogg", "16"},
       "",
       {},
       {"--format ogg, OGG", "takes no --bits (--bits 16)"}},
      {"Opus by --format", floatWav, "out.ogg", {"opus", ""}, "", {SF_FORMAT_OGG, SF_FORMAT_OPUS}},
      {"Opus by the extension, from Vorbis",
       vorbis,
       "out.opus",
       {},
       "",
       {SF_FORMAT_OGG, SF_FORMAT_OPUS}},
      {"the input's container with bits",
       {SF_FORMAT_FLAC, SF_FORMAT_PCM_16},
       "out",
       {"", "24"},
       "",
       {SF_FORMAT_FLAC, SF_FORMAT_PCM_24}},
      {"the input's container, bits it cannot hold",
       vorbis,
       "out",
       {"", "24"},
       "",
       {},
       {"the input's format, OGG", "takes no --bits"}},
      {"a FIFO named for FLAC",
       floatWav,
       "/tmp/out.flac",
       {"", "16"},
       "a FIFO",
       {},
       {"/tmp/out.flac is a FIFO, which takes WAV only",
        "the extension '.flac' of /tmp/out.flac names another format"}},
  };
  all.insert(all.end(), withLibsndfile.begin(), withLibsndfile.end());
#endif
  return all;
}

TEST(OutputFormatTest, ChoiceAndRefusals) {
  // The vector returned by cases() lives until the loop ends, so the reference c stays valid.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // Starting at -1 instead of zero makes a call that reports success without filling in output
    // show up as a mismatch.
    AudioFormat output{-1, -1};
    std::string error;
    const bool chosen =
        outputFormatFor(c.input, c.out, c.request, c.straightThrough, output, error);
    if (c.messages.empty()) {
      // Stops the whole test, so later rows are not run; a refusal row that fails lets the loop go
      // on.
      ASSERT_TRUE(chosen) << error;
      EXPECT_EQ(output.container, c.expected.container);
      EXPECT_EQ(output.encoding, c.expected.encoding) << describeFormat(output);
    } else {
      EXPECT_FALSE(chosen) << describeFormat(output);
      for (const std::string& m : c.messages) EXPECT_NE(error.find(m), std::string::npos) << error;
    }
  }
}

#ifndef _WIN32
// The Windows builds name the formats the Linux build writes from their own
// list, which is to be libsndfile's.
TEST(OutputFormatTest, TheWindowsBuildsKnowWhatTheLinuxBuildWrites) {
  std::vector<std::string> ours = namesOfLinuxOnlyFormats();
  // Both builds write WAV, so its two names are not in the Linux-only list and are added before
  // comparing.
  ours.insert(ours.end(), {"wav", "wave"});
  // Only our list is sorted, so knownOutputExtensions() must already give its words in ascending
  // order.
  std::sort(ours.begin(), ours.end());
  std::istringstream words(knownOutputExtensions());
  std::vector<std::string> libsndfiles;
  for (std::string w; words >> w;) libsndfiles.push_back(w);
  // Comparing vectors means that a missing, extra or repeated name on either side fails.
  EXPECT_EQ(ours, libsndfiles);
}
#endif

}  // namespace
}  // namespace tarnwick::files
