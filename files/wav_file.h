#pragma once
// A small reader and writer for RIFF WAVE files: PCM with 16, 24 or 32 bits and
// IEEE float with 32 or 64 bits, one or two channels (more are read, so that
// the caller can say what is wrong). The Windows builds, which have no
// libsndfile, read and write every file with it; the Linux build only the
// outputs written straight through (see files::outputFormatFor), and it
// writes PCM as libsndfile does, so that the same samples give the same
// bytes on every build.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace tarnwick::wav {

enum class Encoding { Pcm16, Pcm24, Pcm32, Float32, Float64 };

int bytesPerSample(Encoding encoding);
const char* encodingName(Encoding encoding);  // e.g. "16-bit PCM"

struct Info {
  int32_t sampleRate = 0;
  int channels = 0;
  Encoding encoding = Encoding::Pcm16;
  int64_t frames = 0;           // in the file
  int64_t declaredFrames = -1;  // as the header claims them; -1 where it claims none
};

// What a WAVE file's header says: its format and where its data chunk lies.
struct Header {
  uint16_t formatTag = 0;  // the sub-format's tag for an extensible header
  uint16_t channels = 0;
  uint16_t bitsPerSample = 0;
  uint16_t blockAlign = 0;
  uint32_t sampleRate = 0;
  uint64_t dataOffset = 0;  // where the samples start
  uint32_t dataSize = 0;    // as the header claims it
  // The frames the data chunk claims, for PCM and float; -1 for other
  // encodings and for a size that means "to the end" (0 or all ones).
  int64_t declaredFrames() const;
};

// Reads `bytes` bytes at `offset`; true when all of them came.
using ReadAt = std::function<bool(uint64_t offset, void* data, size_t bytes)>;
// False, with a reason, for what is no WAVE file or is malformed before the
// start of its data chunk.
bool readHeader(const ReadAt& readAt, Header& header, std::string& error);

class Reader {
 public:
  // Null, with a reason in error, for anything but a WAVE file this module reads.
  static std::unique_ptr<Reader> open(const std::string& path, std::string& error);
  ~Reader();
  const Info& info() const { return info_; }
  // Reads up to frames interleaved frames as doubles from -1 to 1 (PCM is
  // scaled by 2^-(bits-1), so every PCM value maps exactly). Returns the frames
  // read; fewer than asked only at the end of the data, or after a read error.
  int64_t read(double* interleaved, int64_t frames);
  // The read error that stopped a read short, or "".
  const std::string& error() const { return error_; }

 private:
  Reader() = default;
  std::FILE* file_ = nullptr;
  Info info_;
  int64_t remaining_ = 0;
  std::string error_;
};

class Writer {
 public:
  // A new file at path, its header completed by close().
  static std::unique_ptr<Writer> create(const std::string& path, const Info& info,
                                        std::string& error);
  // An open stream that cannot seek back (a FIFO, a device, standard output),
  // which stays the caller's: the header goes first, with the sizes of
  // `frames` frames, or for -1 (a length not known) the sizes that mean "to
  // the end of the data". Null, with the reason, for more audio than a WAV
  // header can announce.
  static std::unique_ptr<Writer> stream(std::FILE* file, const Info& info, int64_t frames,
                                        std::string& error);
  // Closes the file if close() was not called; a file closed that way may be
  // incomplete, which only matters to callers that ignore errors.
  ~Writer();
  // Writes interleaved doubles; PCM values as libsndfile writes them with
  // clipping: scaled by 2^31, rounded to the nearest (halves to even), then
  // the bits below the format's dropped (towards minus infinity), and full
  // scale and past it clipped to the format's range, NaN to its bottom.
  bool write(const double* interleaved, int64_t frames);
  // Completes the header with the final sizes, or for a stream flushes it and
  // checks that the frames its header announced came. False on any error.
  bool close();
  // Why write or close failed.
  const std::string& error() const { return error_; }

 private:
  Writer() = default;
  void fail(const std::string& why);
  std::FILE* file_ = nullptr;
  bool ownsFile_ = true;
  Info info_;
  int64_t announced_ = -1;  // a stream's frames as its header gave them
  int64_t written_ = 0;
  bool failed_ = false;
  std::string error_;
};

}  // namespace tarnwick::wav
