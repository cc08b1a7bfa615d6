/*
 * Reads WAV files into interleaved doubles and writes them back out in one of five PCM or float
 * encodings. On the way in, readHeader walks the chunks through a caller's read function,
 * Reader::open checks the result and leaves the stream at the first sample, and read() decodes
 * blocks until its frame count runs out. On the way out, a Writer either makes a file whose header
 * close() fills in last, or sends a finished header down a caller's stream before any samples.
 * Both kinds share write(), which keeps the frame count that close() relies on, so close() must
 * come after the last write and its result tells whether the output is whole.
 */
#include "files/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/utf8_paths.h"

namespace tarnwick::wav {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
// With this tag the real format sits in the sub-format GUID; readHeader swaps it in, so later code
// sees only the inner tag.
constexpr uint16_t kFormatExtensible = 0xFFFE;
// A frame holds at most this many channels of samples in one read.
constexpr int kMaxChannels = 64;

// Assembled byte by byte, so neither the host's byte order nor the pointer's alignment matters.
// The casts come before the shifts so that a top byte of 0x80 or more does not shift into a sign
// bit.
uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Low byte first; bits above the sixteenth are dropped by the casts.
void put16(std::vector<unsigned char>& out, uint32_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(std::vector<unsigned char>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// File positions as 64-bit numbers, so files past 2 GiB work where long is 32 bits.
int64_t tell64(std::FILE* f) {
#ifdef _WIN32
  return _ftelli64(f);
#else
  return static_cast<int64_t>(ftello(f));
#endif
}
bool seek64(std::FILE* f, int64_t offset, int whence) {
#ifdef _WIN32
  return _fseeki64(f, offset, whence) == 0;
#else
  return fseeko(f, static_cast<off_t>(offset), whence) == 0;
#endif
}

// A short read counts as failure, which is how readHeader notices the end of the file.
bool readExact(std::FILE* f, void* data, size_t n) { return std::fread(data, 1, n, f) == n; }

}  // namespace

// Also the basis of the frame size: Reader::open checks the file's block size against it, and the
// writer computes its sizes from it. The final 0 is reached only by a value outside the
// enumeration.
int bytesPerSample(Encoding encoding) {
  switch (encoding) {
    case Encoding::Pcm16:
      return 2;
    case Encoding::Pcm24:
      return 3;
    case Encoding::Pcm32:
      return 4;
    case Encoding::Float32:
      return 4;
    case Encoding::Float64:
      return 8;
  }
  return 0;
}

const char* encodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::Pcm16:
      return "16-bit PCM";
    case Encoding::Pcm24:
      return "24-bit PCM";
    case Encoding::Pcm32:
      return "32-bit PCM";
    case Encoding::Float32:
      return "32-bit float";
    case Encoding::Float64:
      return "64-bit float";
  }
  return "?";
}

// Gives -1 where the header does not settle a length: another format, no block size, or a size
// field of 0 or all ones. Otherwise it rounds down to whole frames, so 10 bytes in blocks of 4
// declare 2 frames. The file's real length plays no part here.
int64_t Header::declaredFrames() const {
  const bool plain = formatTag == kFormatPcm || formatTag == kFormatFloat;
  if (!plain || blockAlign == 0 || dataSize == 0 || dataSize == 0xFFFFFFFFu) return -1;
  return dataSize / blockAlign;
}

// Steps from chunk to chunk, skipping unknown ones, and stops at the data chunk without reading
// its contents. The format chunk has to come first. The loop ends because the offset grows by at
// least 8 each round and a read past the end fails.
bool readHeader(const ReadAt& readAt, Header& header, std::string& error) {
  unsigned char riff[12];
  if (!readAt(0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    error = "not a WAV file (this build reads WAV only)";
    return false;
  }
  bool haveFormat = false;
  for (uint64_t at = 12;;) {
    unsigned char chunk[8];
    if (!readAt(at, chunk, 8)) {
      error = haveFormat ? "the WAV file has no data chunk" : "the WAV file has no format chunk";
      return false;
    }
    const uint32_t size = le32(chunk + 4);
    at += 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // The lower bound covers the fixed fields read below, up to byte 15; the upper one keeps a
      // size taken from the file from deciding how much memory is allocated.
      if (size < 16 || size > 1024) {
        error = "the WAV file's format chunk is malformed";
        return false;
      }
      std::vector<unsigned char> fmt(size);
      if (!readAt(at, fmt.data(), size)) {
        error = "the WAV file is truncated in its format chunk";
        return false;
      }
      header.formatTag = le16(&fmt[0]);
      header.channels = le16(&fmt[2]);
      header.sampleRate = le32(&fmt[4]);
      header.blockAlign = le16(&fmt[12]);
      header.bitsPerSample = le16(&fmt[14]);
      if (header.formatTag == kFormatExtensible) {
        if (size < 40) {
          error = "the WAV file's extensible format chunk is malformed";
          return false;
        }
        header.formatTag = le16(&fmt[24]);  // the first two bytes of the sub-format GUID
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) {
        error = "the WAV file's data comes before its format";
        return false;
      }
      header.dataOffset = at;
      header.dataSize = size;
      return true;
    }
    // Chunks start at even offsets, so a 5-byte chunk takes 6 bytes. The sum is made in 64 bits,
    // as a size near 4 GiB would wrap in 32.
    at += uint64_t(size) + (size & 1);
  }
}

// Every failure after the file is opened returns through the reader's destructor, which closes it.
std::unique_ptr<Reader> Reader::open(const std::string& path, std::string& error) {
  std::unique_ptr<Reader> reader(new Reader());
  reader->file_ = platform::openFile(path, "rb");
  std::FILE* f = reader->file_;
  if (!f) {
    error = std::strerror(errno);
    return nullptr;
  }
  Header header;
  const ReadAt readAt = [f](uint64_t offset, void* data, size_t bytes) {
    return seek64(f, static_cast<int64_t>(offset), SEEK_SET) && readExact(f, data, bytes);
  };
  if (!readHeader(readAt, header, error)) return nullptr;
  const uint16_t tag = header.formatTag, bits = header.bitsPerSample;
  Info& info = reader->info_;
  if (tag == kFormatPcm && bits == 16)
    info.encoding = Encoding::Pcm16;
  else if (tag == kFormatPcm && bits == 24)
    info.encoding = Encoding::Pcm24;
  else if (tag == kFormatPcm && bits == 32)
    info.encoding = Encoding::Pcm32;
  else if (tag == kFormatFloat && bits == 32)
    info.encoding = Encoding::Float32;
  else if (tag == kFormatFloat && bits == 64)
    info.encoding = Encoding::Float64;
  else {
    error = "unsupported WAV encoding (format " + std::to_string(tag) + ", " +
            std::to_string(bits) +
            " bits); this build reads 16, 24 and 32-bit PCM and "
            "32 and 64-bit float";
    return nullptr;
  }
  const uint16_t channels = header.channels;
  // read() steps through the data by channels times sample width, so the block size must be
  // exactly that. Stereo 24-bit needs 6; a file that keeps such samples in 4-byte slots has 8 and
  // is refused. The rate limit makes the cast to int32_t below lossless.
  if (channels == 0 || channels > kMaxChannels || header.sampleRate == 0 ||
      header.sampleRate > 0x7FFFFFFF ||
      header.blockAlign != channels * bytesPerSample(info.encoding)) {
    error = "the WAV file's format chunk is inconsistent";
    return nullptr;
  }
  info.sampleRate = static_cast<int32_t>(header.sampleRate);
  info.channels = channels;
  // The samples are read to the end of the data chunk, or of the file where
  // the chunk claims more than it holds; a size the writer never completed
  // (0 or all ones) means "to the end".
  seek64(f, 0, SEEK_END);
  const int64_t end = tell64(f);
  const auto here = static_cast<int64_t>(header.dataOffset);
  // Besides returning from the end of the file, this leaves the stream at the first sample, where
  // read() carries on without seeking.
  if (!seek64(f, here, SEEK_SET)) {
    error = "the WAV file is truncated";
    return nullptr;
  }
  const uint64_t available = end > here ? static_cast<uint64_t>(end - here) : 0;
  const uint32_t size = header.dataSize;
  // For example, a chunk that claims 1000 bytes where 600 remain gives 600, or 150 frames of 4
  // bytes; a partial frame at the end is dropped by the division.
  const uint64_t bytes = (size == 0 || size == 0xFFFFFFFFu || size > available) ? available : size;
  info.frames = static_cast<int64_t>(bytes / header.blockAlign);
  info.declaredFrames = header.declaredFrames();
  reader->remaining_ = info.frames;
  return reader;
}

Reader::~Reader() {
  if (file_) std::fclose(file_);
}

// Decodes at most 1024 frames per round and returns how many it delivered. Fewer than asked means
// the data ended or a read failed; error_ is set only in the second case.
int64_t Reader::read(double* out, int64_t frames) {
  const int width = bytesPerSample(info_.encoding);
  const int channels = info_.channels;
  std::vector<unsigned char> raw(static_cast<size_t>(width * channels) * 1024);
  int64_t done = 0;
  while (done < frames && remaining_ > 0) {
    int64_t want = std::min<int64_t>({frames - done, remaining_, 1024});
    size_t got = std::fread(raw.data(), static_cast<size_t>(width * channels),
                            static_cast<size_t>(want), file_);
    if (got < static_cast<size_t>(want) && std::ferror(file_)) error_ = std::strerror(errno);
    if (got == 0) break;
    const unsigned char* p = raw.data();
    for (size_t i = 0; i < got * static_cast<size_t>(channels); ++i, p += width) {
      double v = 0.0;
      switch (info_.encoding) {
        case Encoding::Pcm16:
          v = static_cast<int16_t>(le16(p)) / 32768.0;
          break;
        case Encoding::Pcm24: {
          // The three bytes go into the top of a 32-bit word so that the shift back down by 8
          // carries the sign along: FF FF FF becomes 0xFFFFFF00, or -256, and then -1.
          int32_t s = static_cast<int32_t>((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) |
                                           (uint32_t(p[2]) << 24)) >>
                      8;
          v = s / 8388608.0;
          break;
        }
        case Encoding::Pcm32:
          v = static_cast<int32_t>(le32(p)) / 2147483648.0;
          break;
        case Encoding::Float32: {
          // The bit pattern is copied rather than cast through a pointer, which the aliasing rules
          // forbid.
          uint32_t bits = le32(p);
          float f;
          std::memcpy(&f, &bits, 4);
          v = f;
          break;
        }
        case Encoding::Float64: {
          uint64_t bits = uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32);
          std::memcpy(&v, &bits, 8);
          break;
        }
      }
      out[static_cast<size_t>(done) * static_cast<size_t>(channels) + i] = v;
    }
    done += static_cast<int64_t>(got);
    remaining_ -= static_cast<int64_t>(got);
    if (static_cast<int64_t>(got) < want) {
      remaining_ = 0;  // the file ended early
      break;
    }
  }
  return done;
}

namespace {

// One PCM sample of `bits` bits, by libsndfile's rule (see Writer::write),
// with libsndfile's own bounds; every step is exact in double arithmetic.
int32_t pcmSample(double v, int bits) {
  // Scales to 32-bit range, rounds to an integer, then drops the low bits by rounding down. At 16
  // bits, 0.5 becomes 1073741824 and then 16384, while -1/65536 becomes -32768, then -0.5, and
  // ends as -1.
  const double scaled = v * 2147483648.0;
  const int32_t largest = static_cast<int32_t>((uint32_t(1) << (bits - 1)) - 1);
  if (scaled >= 2147483647.0) return largest;
  // Written as a negated comparison so that NaN lands here too and yields the lowest value;
  // converting it to an integer below would be undefined.
  if (!(scaled > -2147483648.0)) return -largest - 1;
  const double down = 1.0 / static_cast<double>(uint64_t(1) << (32 - bits));
  return static_cast<int32_t>(std::floor(std::nearbyint(scaled) * down));
}

// A size field that says "to the end of the data", for a stream of unknown length.
constexpr uint32_t kSizeToTheEnd = 0xFFFFFFFFu;

// What the RIFF chunk holds after its size field with a data chunk of
// dataBytes: the 36 bytes of the header and the data, padded to an even
// length as every chunk is.
uint64_t riffBytesFor(uint64_t dataBytes) { return 36 + dataBytes + (dataBytes & 1); }
// The largest data size that passes is 4294967258 bytes, so a real size never equals
// kSizeToTheEnd.
bool announceable(uint64_t dataBytes) { return riffBytesFor(dataBytes) <= 0xFFFFFFFFu; }

// The header for a data chunk of dataSize bytes, or of kSizeToTheEnd.
std::vector<unsigned char> headerFor(const Info& info, uint32_t dataSize) {
  const uint32_t riffSize =
      dataSize == kSizeToTheEnd ? kSizeToTheEnd : static_cast<uint32_t>(riffBytesFor(dataSize));
  const int width = bytesPerSample(info.encoding);
  const bool isFloat = info.encoding == Encoding::Float32 || info.encoding == Encoding::Float64;
  std::vector<unsigned char> h;
  h.insert(h.end(), {'R', 'I', 'F', 'F'});
  put32(h, riffSize);
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(h, 16);
  put16(h, isFloat ? kFormatFloat : kFormatPcm);
  put16(h, static_cast<uint32_t>(info.channels));
  put32(h, static_cast<uint32_t>(info.sampleRate));
  put32(h, static_cast<uint32_t>(info.sampleRate) * static_cast<uint32_t>(info.channels * width));
  put16(h, static_cast<uint32_t>(info.channels * width));
  put16(h, static_cast<uint32_t>(8 * width));
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  put32(h, dataSize);
  return h;
}

bool writable(const Info& info, std::string& error) {
  if (info.channels >= 1 && info.channels <= kMaxChannels && info.sampleRate > 0) return true;
  error = "cannot write a WAV file with " + std::to_string(info.channels) + " channels at " +
          std::to_string(info.sampleRate) + " Hz";
  return false;
}

}  // namespace

std::unique_ptr<Writer> Writer::create(const std::string& path, const Info& info,
                                       std::string& error) {
  if (!writable(info, error)) return nullptr;
  std::unique_ptr<Writer> writer(new Writer());
  writer->file_ = platform::openFile(path, "wb");
  if (!writer->file_) {
    error = std::strerror(errno);
    return nullptr;
  }
  writer->info_ = info;
  // The header is written with zero sizes and completed by close().
  unsigned char zeros[44] = {};
  // The 44 bytes match the length of what headerFor returns; close() writes over them in place,
  // and a different length would damage the first samples or leave a gap.
  if (std::fwrite(zeros, 1, sizeof zeros, writer->file_) != sizeof zeros) {
    error = std::strerror(errno);
    return nullptr;
  }
  return writer;
}

// The header goes out at once, since a stream may not allow going back. A negative frame count
// means the length is unknown and puts all ones in both size fields.
std::unique_ptr<Writer> Writer::stream(std::FILE* file, const Info& info, int64_t frames,
                                       std::string& error) {
  if (!writable(info, error)) return nullptr;
  const auto frameBytes = static_cast<uint64_t>(info.channels * bytesPerSample(info.encoding));
  uint32_t dataSize = kSizeToTheEnd;
  if (frames >= 0) {
    // Dividing first keeps the multiplication from overflowing. With 4-byte frames, the second
    // test sets the real limit at 1073741814 frames.
    if (static_cast<uint64_t>(frames) > 0xFFFFFFFFu / frameBytes ||
        !announceable(static_cast<uint64_t>(frames) * frameBytes)) {
      error = std::to_string(frames) + " frames are more than a WAV file's header can announce";
      return nullptr;
    }
    dataSize = static_cast<uint32_t>(static_cast<uint64_t>(frames) * frameBytes);
  }
  std::unique_ptr<Writer> writer(new Writer());
  writer->file_ = file;
  // Set before anything can fail, so that the destructor leaves the caller's stream open.
  writer->ownsFile_ = false;
  writer->info_ = info;
  writer->announced_ = frames;
  const std::vector<unsigned char> h = headerFor(info, dataSize);
  if (std::fwrite(h.data(), 1, h.size(), file) != h.size()) {
    error = std::strerror(errno);
    return nullptr;
  }
  return writer;
}

// Keeps the first reason, as later failures tend to follow from it; the failed state is never
// cleared here.
void Writer::fail(const std::string& why) {
  if (!failed_) error_ = why;
  failed_ = true;
}

Writer::~Writer() {
  if (file_ && ownsFile_) std::fclose(file_);
}

// A block that would pass the announced count is refused whole, before any byte of it is written.
// Once anything has failed, later calls return false as well.
bool Writer::write(const double* in, int64_t frames) {
  if (announced_ >= 0 && written_ + frames > announced_) {
    fail("more frames came than the header announced");
    return false;
  }
  const int width = bytesPerSample(info_.encoding);
  const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(info_.channels);
  std::vector<unsigned char> raw(count * static_cast<size_t>(width));
  unsigned char* p = raw.data();
  for (size_t i = 0; i < count; ++i, p += width) {
    const double v = in[i];
    switch (info_.encoding) {
      case Encoding::Pcm16:
      case Encoding::Pcm24:
      case Encoding::Pcm32: {
        // The unsigned copy makes the shifts plain bit moves, low byte first: -2 at 24 bits is
        // written as FE FF FF.
        const auto s = static_cast<uint32_t>(pcmSample(v, 8 * width));
        for (int b = 0; b < width; ++b) p[b] = static_cast<unsigned char>(s >> (8 * b));
        break;
      }
      case Encoding::Float32: {
        // Float samples are not clamped as PCM ones are, so 1.5 stays 1.5.
        float f = static_cast<float>(v);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        for (int b = 0; b < 4; ++b) p[b] = static_cast<unsigned char>(bits >> (8 * b));
        break;
      }
      case Encoding::Float64: {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        for (int b = 0; b < 8; ++b) p[b] = static_cast<unsigned char>(bits >> (8 * b));
        break;
      }
    }
  }
  if (std::fwrite(raw.data(), 1, raw.size(), file_) != raw.size()) fail(std::strerror(errno));
  written_ += frames;
  return !failed_;
}

// Clears file_ on both paths, so a second call only repeats the result and the destructor has
// nothing left to close.
bool Writer::close() {
  if (!file_) return !failed_;
  const int width = bytesPerSample(info_.encoding);
  const uint64_t dataBytes =
      static_cast<uint64_t>(written_) * static_cast<uint64_t>(info_.channels * width);
  // The pad byte is not part of the data size: three mono 24-bit frames give a data size of 9 and
  // a RIFF size of 46.
  if (dataBytes & 1) {
    unsigned char pad = 0;
    if (std::fwrite(&pad, 1, 1, file_) != 1) fail(std::strerror(errno));
  }
  if (!ownsFile_) {
    if (announced_ >= 0 && written_ != announced_)
      fail(std::to_string(written_) + " of the " + std::to_string(announced_) +
           " frames its header announced were written");
    // Flushing brings out write errors still held in the buffer; the stream itself stays open for
    // its owner.
    if (std::fflush(file_) != 0 || std::ferror(file_)) fail(std::strerror(errno));
    file_ = nullptr;
    return !failed_;
  }
  if (!announceable(dataBytes)) fail("more audio than a WAV file's header can announce");
  const std::vector<unsigned char> h = headerFor(info_, static_cast<uint32_t>(dataBytes));
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), file_) != h.size())
    fail(std::strerror(errno));
  // Closing writes out what is still buffered, so a full disk may show up only here.
  if (std::fclose(file_) != 0) fail(std::strerror(errno));
  file_ = nullptr;
  return !failed_;
}

}  // namespace tarnwick::wav
