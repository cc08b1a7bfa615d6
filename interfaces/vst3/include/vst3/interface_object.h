#pragma once
// How an object of ours shows itself to a host through the interface. A host
// holds an interface as a pointer to a pointer to the interface's table of
// functions and passes that pointer back as `self` in every call. So each
// interface an object offers is an InterfaceSlot inside the object: the
// table pointer the host reads, then the object it leads back to. The
// tables' entries are Forward<...>::call, which find the object from `self`
// and call its member function with the rest of the arguments.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include "travesty/base.h"

namespace tarnwick::vst3 {

template <typename Object>
struct InterfaceSlot {
  const void* table;
  Object* object;

  static Object& of(void* self) { return *static_cast<InterfaceSlot*>(self)->object; }
};

// Forward<Object, &Class::member>::call is an interface entry that calls
// member (of Object or of a base class) on the object `self` belongs to.
template <typename Object, auto Member>
struct Forward;

template <typename Object, typename Class, typename Result, typename... Args,
          Result (Class::*Member)(Args...)>
struct Forward<Object, Member> {
  static Result V3_API call(void* self, Args... args) {
    return (static_cast<Class&>(InterfaceSlot<Object>::of(self)).*Member)(args...);
  }
};

// Whether iid, from a host, names the interface id (a null one names none).
inline bool isInterface(const uint8_t* iid, const v3_tuid id) {
  return iid && v3_tuid_match(iid, id);
}

// The reference count all of an object's interfaces share, as the interface
// counts: the first reference is the one its maker hands out, and the last
// release deletes the object (whose destructor this class must reach).
template <typename Object>
class ReferenceCounted {
 public:
  uint32_t ref() { return ++references_; }
  uint32_t unref() {
    const uint32_t left = --references_;
    if (left == 0) delete static_cast<Object*>(this);
    return left;
  }

 private:
  std::atomic<uint32_t> references_{0};
};

// What a query for an interface answers: the slot with a reference taken for
// the caller, or nothing.
template <typename Object>
v3_result offerInterface(Object& object, void* slot, void** result) {
  if (!result) return V3_INVALID_ARG;
  *result = slot;
  if (!slot) return V3_NO_INTERFACE;
  object.ref();
  return V3_OK;
}

// A new Object as the interface iid of it, with the one reference the caller
// gets; none if it has no such interface, or if memory ran out.
template <typename Object>
v3_result makeInstance(const uint8_t* iid, void** instance) {
  Object* object = new (std::nothrow) Object;
  if (!object) return V3_NOMEM;
  object->ref();
  const v3_result result = object->queryInterface(iid, instance);
  object->unref();
  return result;
}

// The interface's fixed-size text fields: as much of text as fits with its
// terminator, 8-bit or UTF-16 (our texts are ASCII, so a character is a unit).
void copyText(std::string_view text, char* out, size_t capacity);
void copyText(std::string_view text, int16_t* out, size_t capacity);

}  // namespace tarnwick::vst3
