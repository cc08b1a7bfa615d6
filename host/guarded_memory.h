#pragma once
// A block of bytes whose end touches a page the process may not read or write,
// so a plug-in that reads past a block it was given faults at once instead of
// reading whatever lies beyond.

#include <cstddef>

namespace tarnwick::host {

class GuardedBlock {
 public:
  // size may be 0: the block is then an address right at the guard page.
  explicit GuardedBlock(size_t size);
  ~GuardedBlock();
  GuardedBlock(const GuardedBlock&) = delete;
  GuardedBlock& operator=(const GuardedBlock&) = delete;

  unsigned char* data() const { return data_; }
  size_t size() const { return size_; }
  // False when the platform gave no guarded memory; data() is then null.
  bool valid() const { return data_ != nullptr; }

 private:
  void* mapping_ = nullptr;
  size_t mappingBytes_ = 0;
  unsigned char* data_ = nullptr;
  size_t size_;
};

}  // namespace tarnwick::host
