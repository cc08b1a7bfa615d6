/*
 * Counts allocations by replacing the global operator new and delete. The shown forms of new reach
 * one helper that raises a shared counter before calling malloc, and the deletes call free without
 * lowering it. The count therefore only grows, and a caller compares two readings.
 */
#include "allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {
long count = 0;

void* allocate(std::size_t size) {
  ++count;
  // malloc(0) may return null, which operator new would report as bad_alloc, so an empty request
  // asks for one byte.
  return std::malloc(size ? size : 1);
}
}  // namespace

namespace tarnwick::testing {
long allocationCount() { return count; }
}  // namespace tarnwick::testing

void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
