/*
 * Counts the blocks and locks one thread asks for while countAllocations runs a piece of work.
 * Every operator new goes through newAllocation and every operator delete through
 * deleteAllocation, which note the block and use the raw allocator; the C functions and lock calls
 * note themselves and go on to the C library. Three thread-local variables join the two sides:
 * countAllocations sets them, and the hooks consult and update them without a lock.
 */
#include "host/allocation_hook.h"

#include <cstdlib>
#include <new>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>

extern "C" {
// The C library's allocator under its internal names. The malloc and free defined below have to
// use these, because a call of malloc from there would come straight back to itself.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}
#endif

namespace tarnwick::host {
namespace {

// Static TLS of the program itself: reading it allocates nothing, so the
// allocator can consult it on any call, the loader's early ones included.
__attribute__((tls_model("initial-exec"))) thread_local bool watching = false;
__attribute__((tls_model("initial-exec"))) thread_local long failingCall = 0;
__attribute__((tls_model("initial-exec"))) thread_local AllocationCounts counted;

// Null is left out, so a failed allocation does not count as a block handed out.
void noteAllocation(const void* p) {
  if (watching && p) ++counted.allocations;
}
void noteRelease(const void* p) {
  if (watching && p) ++counted.releases;
}
void noteLock() {
  if (watching) ++counted.locks;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
void* rawAllocate(size_t size, size_t alignment) {
  if (alignment == 0) return std::malloc(size);
  void* p = nullptr;
  return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}
void rawRelease(void* p) { std::free(p); }
#else
// Goes to the C library directly: by way of the malloc below, one operator new would count as two
// allocations.
void* rawAllocate(size_t size, size_t alignment) {
  return alignment == 0 ? __libc_malloc(size) : __libc_memalign(alignment, size);
}
void rawRelease(void* p) { __libc_free(p); }
#endif

// Every operator new comes here; alignment 0 is the default one.
void* newAllocation(size_t size, size_t alignment) noexcept {
  // The count rises before the comparison, so failAt 3 lets calls 1 and 2 through, returns null
  // for the third and lets the fourth through again, while failAt 0 matches no call. The failed
  // call stays in newCalls but adds nothing to allocations.
  if (watching && ++counted.newCalls == failingCall) return nullptr;
  // A request for 0 bytes takes 1, since operator new has to give a non-null pointer even then.
  void* p = rawAllocate(size ? size : 1, alignment);
  noteAllocation(p);
  return p;
}

void* throwingNew(size_t size, size_t alignment) {
  if (void* p = newAllocation(size, alignment)) return p;
  throw std::bad_alloc();
}

// Serves the aligned forms too, because free takes back what memalign gave.
void deleteAllocation(void* p) noexcept {
  noteRelease(p);
  rawRelease(p);
}

}  // namespace

// The counts are cleared and the failing call is set before watching goes on, so the work starts
// from zero. Calls must not nest on one thread: an inner one would clear the outer one's counts
// and leave watching off for the rest of its work.
AllocationCounts countAllocations(const std::function<void()>& work, long failAt) {
  counted = {};
  failingCall = failAt;
  watching = true;
  work();
  watching = false;
  failingCall = 0;
  return counted;
}

}  // namespace tarnwick::host

using tarnwick::host::deleteAllocation;
using tarnwick::host::newAllocation;
using tarnwick::host::throwingNew;

void* operator new(size_t size) { return throwingNew(size, 0); }
void* operator new[](size_t size) { return throwingNew(size, 0); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return newAllocation(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return newAllocation(size, 0); }
void* operator new(size_t size, std::align_val_t alignment) {
  return throwingNew(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return throwingNew(size, static_cast<size_t>(alignment));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return newAllocation(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return newAllocation(size, static_cast<size_t>(alignment));
}
void operator delete(void* p) noexcept { deleteAllocation(p); }
void operator delete[](void* p) noexcept { deleteAllocation(p); }
void operator delete(void* p, size_t) noexcept { deleteAllocation(p); }
void operator delete[](void* p, size_t) noexcept { deleteAllocation(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { deleteAllocation(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { deleteAllocation(p); }
void operator delete(void* p, std::align_val_t) noexcept { deleteAllocation(p); }
void operator delete[](void* p, std::align_val_t) noexcept { deleteAllocation(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { deleteAllocation(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { deleteAllocation(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  deleteAllocation(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  deleteAllocation(p);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
using tarnwick::host::noteAllocation;
using tarnwick::host::noteLock;
using tarnwick::host::noteRelease;

namespace {

// The C library's own lock calls, which the ones below go on to.
struct LockCalls {
  int (*mutexLock)(pthread_mutex_t*);
  int (*mutexTrylock)(pthread_mutex_t*);
  int (*rwlockRdlock)(pthread_rwlock_t*);
  int (*rwlockWrlock)(pthread_rwlock_t*);
  int (*spinLock)(pthread_spinlock_t*);
};

// RTLD_NEXT finds the definition that follows this program's own in the search order. An ordinary
// lookup by name would find the functions below, which would then call themselves.
template <typename Function>
Function nextDefinition(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Filled on first use, so a lock call from an initialiser that runs before lookedUpEarly still
// finds its pointers.
const LockCalls& next() {
  static const LockCalls calls = {
      nextDefinition<decltype(LockCalls::mutexLock)>("pthread_mutex_lock"),
      nextDefinition<decltype(LockCalls::mutexTrylock)>("pthread_mutex_trylock"),
      nextDefinition<decltype(LockCalls::rwlockRdlock)>("pthread_rwlock_rdlock"),
      nextDefinition<decltype(LockCalls::rwlockWrlock)>("pthread_rwlock_wrlock"),
      nextDefinition<decltype(LockCalls::spinLock)>("pthread_spin_lock"),
  };
  return calls;
}

// Looked up before main, so that no count ever includes the lookup.
[[maybe_unused]] const LockCalls& lookedUpEarly = next();

// Counted before the call is made, so a lock that would block still shows.
const LockCalls& countedLock() {
  noteLock();
  return next();
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  noteAllocation(p);
  return p;
}
void free(void* p) {
  noteRelease(p);
  __libc_free(p);
}
void* calloc(size_t count, size_t size) {
  void* p = __libc_calloc(count, size);
  noteAllocation(p);
  return p;
}
// A resize counts as one release and one allocation even when the block stays in place; with a
// null p it counts as an allocation alone.
void* realloc(void* p, size_t size) {
  noteRelease(p);
  void* q = __libc_realloc(p, size);
  noteAllocation(q);
  return q;
}
void* memalign(size_t alignment, size_t size) {
  void* p = __libc_memalign(alignment, size);
  noteAllocation(p);
  return p;
}
// This, posix_memalign and valloc are counted inside memalign and must not note the block again.
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  // The error is the return value, as POSIX has it, and *out keeps what it held.
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void* valloc(size_t size) { return memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size); }

int pthread_mutex_lock(pthread_mutex_t* mutex) { return countedLock().mutexLock(mutex); }
int pthread_mutex_trylock(pthread_mutex_t* mutex) { return countedLock().mutexTrylock(mutex); }
int pthread_rwlock_rdlock(pthread_rwlock_t* lock) { return countedLock().rwlockRdlock(lock); }
int pthread_rwlock_wrlock(pthread_rwlock_t* lock) { return countedLock().rwlockWrlock(lock); }
int pthread_spin_lock(pthread_spinlock_t* lock) { return countedLock().spinLock(lock); }

}  // extern "C"
#endif
