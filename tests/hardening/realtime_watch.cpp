/*
 * Replaces the process's allocation functions, the C++ operators new and delete, and five pthread
 * lock calls with versions that count before passing the request on to the C library. The counts
 * are per thread and move only while watch() has set that thread's flag, so other threads never
 * show up in a result. Each replacement goes straight to a C library entry point or to the next
 * definition found by dlsym, not to another counted function, so one request counts once.
 * Allocations and releases share one counter; locks have their own.
 */
#include "realtime_watch.h"

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

extern "C" {
// These are the C library's own entry points. The replacements below have to call them, because
// calling malloc or free from here would come back into this file and recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

using tarnwick::testing::WatchCounts;

// Static TLS of the program itself: reading it allocates nothing, so the
// allocator can consult it on any call, the loader's early ones included.
__attribute__((tls_model("initial-exec"))) thread_local bool watching = false;
__attribute__((tls_model("initial-exec"))) thread_local WatchCounts watched;

inline void noteAllocation() {
  if (watching) ++watched.allocations;
}
inline void noteLock() {
  if (watching) ++watched.locks;
}

void* alignedAllocation(size_t alignment, size_t size) {
  noteAllocation();
  return __libc_memalign(alignment, size ? size : 1);
}

// The C library's malloc is called directly, so a new and its delete inside one watch make
// allocations 2: one counted here, one in release(). A size of 0 becomes 1, because operator new
// must return a non-null pointer even then, and a null would make the throwing forms report a
// failure.
void* newAllocation(size_t size) {
  noteAllocation();
  return __libc_malloc(size ? size : 1);
}

// Deleting null does no work in the heap, so it is not counted.
void release(void* p) {
  if (p) noteAllocation();
  __libc_free(p);
}

template <typename Function>
Function nextDefinition(const char* name) {
  // RTLD_NEXT starts the search after this program, so it finds the C library's definition. An
  // ordinary lookup could return the wrapper itself, which would then call itself.
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  noteAllocation();
  return __libc_malloc(size);
}
void free(void* p) {
  if (p) noteAllocation();
  __libc_free(p);
}
void* calloc(size_t count, size_t size) {
  noteAllocation();
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  noteAllocation();
  return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) {
  noteAllocation();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  noteAllocation();
  return __libc_memalign(alignment, size);
}
// Reports failure through its return value and leaves *out as it was.
int posix_memalign(void** out, size_t alignment, size_t size) {
  noteAllocation();
  void* p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void* valloc(size_t size) {
  noteAllocation();
  return __libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
}

// The lock calls go on to the C library's own definitions, found once.
int pthread_mutex_lock(pthread_mutex_t* mutex) {
  static const auto next = nextDefinition<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
  noteLock();
  return next(mutex);
}
int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  static const auto next = nextDefinition<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
  noteLock();
  return next(mutex);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
  static const auto next = nextDefinition<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
  noteLock();
  return next(lock);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
  static const auto next = nextDefinition<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
  noteLock();
  return next(lock);
}
int pthread_spin_lock(pthread_spinlock_t* lock) {
  static const auto next = nextDefinition<int (*)(pthread_spinlock_t*)>("pthread_spin_lock");
  noteLock();
  return next(lock);
}

}  // extern "C"

void* operator new(size_t size) {
  if (void* p = newAllocation(size)) return p;
  throw std::bad_alloc();
}
// Forwards to the scalar form, which does the counting; counting here as well would make one array
// allocation show as two.
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return newAllocation(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return newAllocation(size); }
void* operator new(size_t size, std::align_val_t alignment) {
  if (void* p = alignedAllocation(static_cast<size_t>(alignment), size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return operator new(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return alignedAllocation(static_cast<size_t>(alignment), size);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return alignedAllocation(static_cast<size_t>(alignment), size);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// The size and alignment arguments of the delete forms can be ignored, since __libc_free takes
// back blocks from both __libc_malloc and __libc_memalign.
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

namespace tarnwick::testing {

WatchCounts watch(const std::function<void()>& work) {
  // Cleared before the flag goes up, so nothing from an earlier watch on this thread is carried
  // over.
  watched = {};
  watching = true;
  work();
  watching = false;
  return watched;
}

}  // namespace tarnwick::testing
