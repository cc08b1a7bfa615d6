// Audio files through libsndfile.
#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "files/audio_file.h"
#include "files/wav_backend.h"
#include "files/wav_file.h"

namespace tarnwick::files {
namespace {

struct Alias {
  const char* extension;
  int container;
};
// Extensions users write that libsndfile's own table spells otherwise.
constexpr Alias kAliases[] = {
    {"aif", SF_FORMAT_AIFF}, {"aifc", SF_FORMAT_AIFF}, {"wave", SF_FORMAT_WAV},
    {"ogg", SF_FORMAT_OGG},  {"opus", SF_FORMAT_OGG},  {"snd", SF_FORMAT_AU},
};

// Every container libsndfile writes, with its extension.
std::vector<SF_FORMAT_INFO> containers() {
  std::vector<SF_FORMAT_INFO> list;
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info;
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0) list.push_back(info);
  }
  return list;
}

bool holds(int container, int encoding, int channels = 2) {
  SF_INFO info = {};
  info.samplerate = 44100;
  info.channels = channels;
  info.format = container | encoding;
  return sf_format_check(&info) != 0;
}

int containerForExtension(const std::string& ext) {
  for (const Alias& a : kAliases)
    if (ext == a.extension) return a.container;
  for (const SF_FORMAT_INFO& c : containers())
    if (c.extension && ext == c.extension) return c.format & SF_FORMAT_TYPEMASK;
  return 0;
}

class SndfileReader final : public AudioReader {
 public:
  SndfileReader(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {}
  ~SndfileReader() override { sf_close(file_); }
  int32_t sampleRate() const override { return info_.samplerate; }
  int channels() const override { return info_.channels; }
  // libsndfile gives the largest count for "not known" (an Ogg stream cut short).
  int64_t frames() const override {
    return info_.frames > 0 && info_.frames < SF_COUNT_MAX ? info_.frames : -1;
  }
  AudioFormat format() const override {
    return {info_.format & SF_FORMAT_TYPEMASK, info_.format & SF_FORMAT_SUBMASK};
  }
  int64_t read(double* interleaved, int64_t frames) override {
    return sf_readf_double(file_, interleaved, frames);
  }

 private:
  SNDFILE* file_;
  SF_INFO info_;
};

class SndfileWriter final : public AudioWriter {
 public:
  explicit SndfileWriter(SNDFILE* file) : file_(file) {}
  ~SndfileWriter() override {
    if (file_) sf_close(file_);
  }
  bool write(const double* interleaved, int64_t frames) override {
    if (sf_writef_double(file_, interleaved, frames) != frames) {
      if (error_.empty()) error_ = sf_strerror(file_);
      return false;
    }
    return true;
  }
  bool close(std::string& error) override {
    int status = sf_close(file_);
    file_ = nullptr;
    if (error_.empty() && status != 0) error_ = sf_error_number(status);
    error = error_;
    return error_.empty();
  }

 private:
  SNDFILE* file_;
  std::string error_;
};

}  // namespace

std::string describeFormat(const AudioFormat& format) {
  std::string text;
  for (const SF_FORMAT_INFO& c : containers())
    if ((c.format & SF_FORMAT_TYPEMASK) == format.container) text = c.name;
  if (text.empty()) text = "unknown container";
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info;
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &info, sizeof info) == 0 &&
        (info.format & SF_FORMAT_SUBMASK) == format.encoding)
      return text + ", " + info.name;
  }
  return text;
}

std::string knownOutputExtensions() {
  std::vector<std::string> names;
  auto add = [&](const char* name) {
    if (name && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (const SF_FORMAT_INFO& c : containers()) add(c.extension);
  for (const Alias& a : kAliases) add(a.extension);
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : " ") + n;
  return text;
}

std::unique_ptr<AudioReader> openAudio(const std::string& path, std::string& error) {
  SF_INFO info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    error = sf_strerror(nullptr);
    return nullptr;
  }
  return std::make_unique<SndfileReader>(file, info);
}

bool outputFormatFor(const AudioFormat& input, const std::string& outPath, AudioFormat& output,
                     std::string& error) {
  const std::string ext = extensionOf(outPath);
  int container = ext.empty() ? input.container : containerForExtension(ext);
  if (container == 0) {
    error = "cannot tell an audio format from the extension '." + ext + "' of " + outPath +
            "; known extensions: " + knownOutputExtensions();
    return false;
  }
  output.container = container;
  if (holds(container, input.encoding)) {
    output.encoding = input.encoding;
    return true;
  }
  // The processing is 32-bit float or better, so float comes first, then the
  // widest PCM, then the lossy encodings of containers that hold nothing else.
  constexpr int kFallbacks[] = {SF_FORMAT_FLOAT,  SF_FORMAT_PCM_24, SF_FORMAT_PCM_16,
                                SF_FORMAT_VORBIS, SF_FORMAT_OPUS,   SF_FORMAT_ALAC_24};
  // An Opus file by its extension asks for Opus, not for the first lossy match.
  if (ext == "opus" && holds(container, SF_FORMAT_OPUS)) {
    output.encoding = SF_FORMAT_OPUS;
    return true;
  }
  for (int encoding : kFallbacks)
    if (holds(container, encoding)) {
      output.encoding = encoding;
      return true;
    }
  error = "libsndfile cannot write stereo audio as " + describeFormat({container, 0});
  return false;
}

namespace {

struct WavEncoding {
  int encoding;
  wav::Encoding ours;
};
constexpr WavEncoding kWavEncodings[] = {
    {SF_FORMAT_PCM_16, wav::Encoding::Pcm16},   {SF_FORMAT_PCM_24, wav::Encoding::Pcm24},
    {SF_FORMAT_PCM_32, wav::Encoding::Pcm32},   {SF_FORMAT_FLOAT, wav::Encoding::Float32},
    {SF_FORMAT_DOUBLE, wav::Encoding::Float64},
};

}  // namespace

// The processing is 32-bit float or better, so an encoding the WAV writer
// lacks (8-bit, A-law, ADPCM, ...) becomes float.
AudioFormat wavStreamFormat(const AudioFormat& input) {
  for (const WavEncoding& e : kWavEncodings)
    if (e.encoding == input.encoding) return {SF_FORMAT_WAV, input.encoding};
  return {SF_FORMAT_WAV, SF_FORMAT_FLOAT};
}

wav::Encoding wavEncodingOf(const AudioFormat& format) {
  for (const WavEncoding& e : kWavEncodings)
    if (e.encoding == format.encoding) return e.ours;
  return wav::Encoding::Float32;
}

std::unique_ptr<AudioWriter> createAudio(const std::string& path, const AudioFormat& format,
                                         int32_t sampleRate, int channels, std::string& error) {
  SF_INFO info = {};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = format.container | format.encoding;
  if (!sf_format_check(&info)) {
    error = "libsndfile cannot write " + describeFormat(format) + " with " +
            std::to_string(channels) + " channels at " + std::to_string(sampleRate) + " Hz";
    return nullptr;
  }
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    error = sf_strerror(nullptr);
    return nullptr;
  }
  // Overs clip rather than wrap round in integer formats.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return std::make_unique<SndfileWriter>(file);
}

}  // namespace tarnwick::files
