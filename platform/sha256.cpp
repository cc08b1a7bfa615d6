/*
 * Hashes bytes with SHA-256 and spells the result as 64 lowercase hexadecimal digits. Both entry
 * points make one Digest, feed it through add() and finish it once with hex(); the file version
 * feeds it piece by piece. On Windows a Digest remembers a failed system call in ok_ and does no
 * more hashing, so callers need to look only at the end, where hex() gives an empty string.
 */
#include "platform/sha256.h"

#include <array>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/utf8_paths.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <nettle/sha2.h>
#endif

namespace tarnwick::platform {

namespace {

std::string hexOf(const uint8_t* digest, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // The high four bits come first: 0x4f gives index 4, then 15, so "4f".
    text.push_back(kDigits[digest[i] >> 4]);
    text.push_back(kDigits[digest[i] & 15]);
  }
  return text;
}

// One digest being made, from the system's API on Windows and nettle
// elsewhere.
class Digest {
 public:
#ifdef _WIN32
  Digest() {
    ok_ = BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 &&
          BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0) >= 0;
  }
  ~Digest() {
    if (hash_) BCryptDestroyHash(hash_);
    if (algorithm_) BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  bool ok() const { return ok_; }
  void add(const void* data, size_t size) {
    // BCryptHashData takes at most ULONG bytes a call.
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A failed call ends the loop and leaves ok_ false, which hex() then reports.
    while (ok_ && size > 0) {
      const ULONG piece = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
      ok_ = BCryptHashData(hash_, const_cast<PUCHAR>(bytes), piece, 0) >= 0;
      bytes += piece;
      size -= piece;
    }
  }
  // Finishes the hash, so it is called once, after the last add().
  std::string hex() {
    std::array<uint8_t, 32> digest{};
    ok_ = ok_ && BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0) >= 0;
    return ok_ ? hexOf(digest.data(), digest.size()) : std::string();
  }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
  bool ok_ = false;
#else
  Digest() { sha256_init(&context_); }
  bool ok() const { return true; }
  void add(const void* data, size_t size) {
    sha256_update(&context_, size, static_cast<const uint8_t*>(data));
  }
  std::string hex() {
    std::array<uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context_, digest.size(), digest.data());
    return hexOf(digest.data(), digest.size());
  }

 private:
  sha256_ctx context_;
#endif
};

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  Digest digest;
  digest.add(bytes.data(), bytes.size());
  return digest.hex();
}

std::optional<std::string> fileSha256Hex(const std::string& path, std::string& error) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(openFile(path, "rb"), &std::fclose);
  if (!file) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  Digest digest;
  std::vector<char> buffer(1 << 16);
  size_t got = 0;
  // An empty file never enters the loop and gets the digest of no bytes.
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0)
    digest.add(buffer.data(), got);
  // fread returns 0 both at the end and on an error; without this check a file read only in part
  // would get a digest that looks valid.
  if (std::ferror(file.get())) {
    error = "a read failed";
    return std::nullopt;
  }
  std::string hex = digest.hex();
  if (!digest.ok() || hex.empty()) {
    error = "the system could not make its digest";
    return std::nullopt;
  }
  return hex;
}

}  // namespace tarnwick::platform
