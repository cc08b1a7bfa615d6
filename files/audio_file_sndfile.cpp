// Audio files through libsndfile.
#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/audio_file.h"
#include "files/backend.h"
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

// A 32-bit big-endian number, as AIFF stores them.
uint32_t be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The frame count an AIFF or AIFF-C file's COMM chunk announces; -1 if none
// is found.
int64_t aiffAnnouncedFrames(int fd) {
  unsigned char form[12];
  if (pread(fd, form, 12, 0) != 12 || std::memcmp(form, "FORM", 4) != 0) return -1;
  for (off_t at = 12;;) {
    unsigned char chunk[14];
    if (pread(fd, chunk, 8, at) != 8) return -1;
    const uint32_t size = be32(chunk + 4);
    if (std::memcmp(chunk, "COMM", 4) == 0)
      return size >= 6 && pread(fd, chunk + 8, 6, at + 8) == 6 ? int64_t(be32(chunk + 10)) : -1;
    at += 8 + off_t(size) + (size & 1);
  }
}

// What the header of the file on fd announces, where its format states an
// exact length. libsndfile's own count for WAV and AIFF is cut to what the
// file holds, so the header is read here: it is the format's own statement,
// where libsndfile's log of what it found is text for people, not an
// interface. FLAC's count is the stream's total, which libsndfile takes as
// it is.
int64_t announcedFramesOf(int fd, const SF_INFO& info) {
  struct stat file;
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return -1;
  switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX: {
      wav::Header header;
      std::string ignored;
      const wav::ReadAt readAt = [fd](uint64_t offset, void* data, size_t bytes) {
        return pread(fd, data, bytes, static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes);
      };
      return wav::readHeader(readAt, header, ignored) ? header.declaredFrames() : -1;
    }
    case SF_FORMAT_AIFF:
      return aiffAnnouncedFrames(fd);
    case SF_FORMAT_FLAC:
      return info.frames > 0 && info.frames < SF_COUNT_MAX ? info.frames : -1;
    default:
      return -1;
  }
}

// libsndfile's text for an error without its "Error : " and final stop.
std::string reasonFor(int code) {
  std::string text = sf_error_number(code);
  const std::string prefix = "Error : ";
  if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

class SndfileReader final : public AudioReader {
 public:
  SndfileReader(SNDFILE* file, int fd, const SF_INFO& info)
      : file_(file), fd_(fd), info_(info), announced_(announcedFramesOf(fd, info)) {}
  ~SndfileReader() override {
    sf_close(file_);
    close(fd_);
  }
  int32_t sampleRate() const override { return info_.samplerate; }
  int channels() const override { return info_.channels; }
  // libsndfile gives the largest count for "not known" (an Ogg stream cut short).
  int64_t frames() const override {
    return info_.frames > 0 && info_.frames < SF_COUNT_MAX ? info_.frames : -1;
  }
  int64_t announcedFrames() const override { return announced_; }
  bool headerOverstatesLength() const override {
    const int container = info_.format & SF_FORMAT_TYPEMASK;
    return (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX) && announced_ > frames();
  }
  AudioFormat format() const override {
    return {info_.format & SF_FORMAT_TYPEMASK, info_.format & SF_FORMAT_SUBMASK};
  }
  // A decoder that loses its way reports it only through sf_error; the read
  // itself just comes short, as at the end.
  int64_t read(double* interleaved, int64_t frames) override {
    const sf_count_t got = sf_readf_double(file_, interleaved, frames);
    if (got < frames && error_.empty() && sf_error(file_) != SF_ERR_NO_ERROR)
      error_ = reasonFor(sf_error(file_));
    return got;
  }
  std::string readError() const override { return error_; }

 private:
  SNDFILE* file_;
  int fd_;
  SF_INFO info_;
  int64_t announced_;
  std::string error_;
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

// Opened here and handed to libsndfile, so that the header can be read from
// the same open file, whatever becomes of the name meanwhile.
std::unique_ptr<AudioReader> openAudio(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  SF_INFO info = {};
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
  if (!file) {
    error = sf_strerror(nullptr);
    close(fd);
    return nullptr;
  }
  return std::make_unique<SndfileReader>(file, fd, info);
}

int containerNamed(const std::string& name) {
  for (const Alias& a : kAliases)
    if (name == a.extension) return a.container;
  for (const SF_FORMAT_INFO& c : containers())
    if (c.extension && name == c.extension) return c.format & SF_FORMAT_TYPEMASK;
  return 0;
}

std::string unknownFormatName(const std::string&) {
  return "no audio format has that name; known: " + knownOutputExtensions();
}

std::string containerName(int container) { return describeFormat({container, 0}); }

std::string refusedContainer(int container) {
  if (container != SF_FORMAT_SD2) return {};
  return "SD2 keeps the audio's format in a second file beside it (a resource fork, '._' and the "
         "file's name), "
         "which cannot be put in place together with the file; write AIFF or WAV";
}

bool holds(int container, int encoding) {
  SF_INFO info = {};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = container | encoding;
  return sf_format_check(&info) != 0;
}

bool defaultEncoding(int container, const AudioFormat& input, const std::string& name,
                     int& encoding) {
  // An Opus file by its name asks for Opus, not for the input's Vorbis or
  // the first lossy match.
  if (name == "opus" && holds(container, SF_FORMAT_OPUS)) {
    encoding = SF_FORMAT_OPUS;
    return true;
  }
  if (holds(container, input.encoding)) {
    encoding = input.encoding;
    return true;
  }
  // The processing is 32-bit float or better, so float comes first, then the
  // widest PCM, then the lossy encodings of containers that hold nothing else.
  constexpr int kFallbacks[] = {SF_FORMAT_FLOAT,  SF_FORMAT_PCM_24, SF_FORMAT_PCM_16,
                                SF_FORMAT_VORBIS, SF_FORMAT_OPUS,   SF_FORMAT_ALAC_24};
  for (int fallback : kFallbacks)
    if (holds(container, fallback)) {
      encoding = fallback;
      return true;
    }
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

AudioFormat wavFormat(wav::Encoding encoding) {
  for (const WavEncoding& e : kWavEncodings)
    if (e.ours == encoding) return {SF_FORMAT_WAV, e.encoding};
  return {SF_FORMAT_WAV, SF_FORMAT_FLOAT};
}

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
  // libvorbis's encoder has set-ups for rates up to this one; above it the
  // first write fails, and libsndfile says only that it does not know the
  // format.
  constexpr int32_t kMostVorbisRate = 200000;
  if (format.encoding == SF_FORMAT_VORBIS && sampleRate > kMostVorbisRate) {
    error = "the Ogg Vorbis encoder takes rates up to " + std::to_string(kMostVorbisRate) +
            " Hz, not " + std::to_string(sampleRate) +
            " Hz; resample the input, or write FLAC or WAV";
    return nullptr;
  }
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    error = sf_strerror(nullptr);
    const std::string prefix = "Error : ";
    if (error.compare(0, prefix.size(), prefix) == 0) error.erase(0, prefix.size());
    return nullptr;
  }
  // Overs clip rather than wrap round in integer formats; and with clipping
  // libsndfile scales PCM by 2^31 (else 2^31 - 1), the rule our WAV writer
  // follows.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // A float file's PEAK chunk holds the time it was written: without it, the
  // same render gives the same bytes.
  sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  return std::make_unique<SndfileWriter>(file);
}

}  // namespace tarnwick::files
