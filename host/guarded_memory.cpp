/*
 * Maps whole pages with one more behind them that allows no access, and places the block so that
 * its last byte is directly before that page. If mapping or protecting fails, nothing stays mapped
 * and data_ stays null.
 */
#include "host/guarded_memory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tarnwick::host {
namespace {

size_t pageSize() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

GuardedBlock::GuardedBlock(size_t size) : size_(size) {
  const size_t page = pageSize();
  // Rounds up to whole pages. With 4096-byte pages, 5000 bytes take 2 data pages and 3 in all, and
  // the block starts at offset 8192 - 5000 = 3192. A size of 0 maps the guard page alone.
  const size_t dataPages = (size + page - 1) / page;
  mappingBytes_ = (dataPages + 1) * page;
#ifdef _WIN32
  mapping_ = VirtualAlloc(nullptr, mappingBytes_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!mapping_) return;
  DWORD old;
  if (!VirtualProtect(static_cast<char*>(mapping_) + dataPages * page, page, PAGE_NOACCESS, &old)) {
    VirtualFree(mapping_, 0, MEM_RELEASE);
    mapping_ = nullptr;
    return;
  }
#else
  void* m =
      mmap(nullptr, mappingBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return;
  mapping_ = m;
  if (mprotect(static_cast<char*>(mapping_) + dataPages * page, page, PROT_NONE) != 0) {
    munmap(mapping_, mappingBytes_);
    mapping_ = nullptr;
    return;
  }
#endif
  data_ = static_cast<unsigned char*>(mapping_) + dataPages * page - size;
}

GuardedBlock::~GuardedBlock() {
  if (!mapping_) return;
#ifdef _WIN32
  VirtualFree(mapping_, 0, MEM_RELEASE);
#else
  munmap(mapping_, mappingBytes_);
#endif
}

}  // namespace tarnwick::host
