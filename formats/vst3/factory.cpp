// The module's factory, which hosts get from the exported entry point: it
// describes the two classes from the class table and makes their instances.
// It lives as long as the module, so its references are not counted.

#include <cstring>

#include "class_table.h"
#include "component.h"
#include "controller.h"
#include "core/identity.h"
#include "vst3/interface_object.h"

#if defined(_WIN32)
#define TARNWICK_EXPORT
#else
// Keeps the entry points findable by name even where the build hides symbols by default.
#define TARNWICK_EXPORT __attribute__((visibility("default")))
#endif

namespace tarnwick::vst3 {

namespace {

// Holds nothing but its slot; the answers come from constant tables, so no call changes what a
// later one returns.
class Factory {
 public:
  Factory();

  v3_result queryInterface(const uint8_t* iid, void** result);
  // A constant count never reaches zero, so a host's release cannot lead to the static object
  // being destroyed.
  uint32_t ref() { return 1; }
  uint32_t unref() { return 1; }

  v3_result getFactoryInfo(v3_factory_info* info);
  int32_t numClasses() { return static_cast<int32_t>(kClasses.size()); }
  v3_result getClassInfo(int32_t index, v3_class_info* info);
  v3_result createInstance(const uint8_t* classId, const uint8_t* iid, void** instance);
  v3_result getClassInfo2(int32_t index, v3_class_info_2* info);
  v3_result getClassInfoUtf16(int32_t index, v3_class_info_3* info);
  v3_result setHostContext(v3_funknown**) { return V3_OK; }

  // To the host an interface pointer is the address of a pointer to a function table, which is
  // what the slot begins with.
  v3_plugin_factory** pointer() { return reinterpret_cast<v3_plugin_factory**>(&slot_); }

 private:
  InterfaceSlot<Factory> slot_;
};

template <auto Member>
constexpr auto call = &Forward<Factory, Member>::call;

// Each factory interface extends the one before, so with the groups in this order a single table
// serves the oldest and the newest alike. An entry out of place would make a host call the wrong
// function.
const v3_plugin_factory_cpp kFactoryTable = {
    {call<&Factory::queryInterface>, call<&Factory::ref>, call<&Factory::unref>},
    {call<&Factory::getFactoryInfo>, call<&Factory::numClasses>, call<&Factory::getClassInfo>,
     call<&Factory::createInstance>},
    {call<&Factory::getClassInfo2>},
    {call<&Factory::getClassInfoUtf16>, call<&Factory::setHostContext>},
};

// N is taken from the array itself, so the limit counts elements and not bytes: an int16_t field
// of 64 gives 64, not 128. The two overloads let the same describing code fill 8-bit and 16-bit
// fields.
template <size_t N>
void copyField(std::string_view text, char (&field)[N]) {
  copyText(text, field, N);
}
template <size_t N>
void copyField(std::string_view text, int16_t (&field)[N]) {
  copyText(text, field, N);
}

// The fields every version of the class description has.
template <typename Info>
void describeClass(const ClassEntry& entry, const ClassId& id, Info& info) {
  std::memcpy(info.class_id, id.bytes, sizeof info.class_id);
  info.cardinality = kCardinality;
  copyField(entry.category, info.category);
  copyField(entry.name, info.name);
}

// And those the later ones add.
template <typename Info>
void describeClassFurther(const ClassEntry& entry, Info& info) {
  info.class_flags = entry.classFlags;
  copyField(entry.subCategories, info.sub_categories);
  copyField(core::kVendorName, info.vendor);
  copyField(core::kVersionText, info.version);
  copyField(V3_SDK_VERSION_STRING, info.sdk_version);
}

// Any index other than kComponentClass yields the controller's ID, so callers check isClassIndex
// first. The order of kClasses must agree with this choice, or a class would be described under
// the other's ID.
const ClassId& classIdOf(int32_t index) {
  return index == kComponentClass ? kComponentClassId : kControllerClassId;
}

// The index comes from the host and is signed, so negative values are refused too: with two
// classes, 0 and 1 pass while -1 and 2 do not.
bool isClassIndex(int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(kClasses.size());
}

Factory::Factory() : slot_{&kFactoryTable, this} {}

v3_result Factory::queryInterface(const uint8_t* iid, void** result) {
  // The four interfaces share the one slot; for any other ID a null slot is passed on.
  const bool known = isInterface(iid, v3_funknown_iid) || isInterface(iid, v3_plugin_factory_iid) ||
                     isInterface(iid, v3_plugin_factory_2_iid) ||
                     isInterface(iid, v3_plugin_factory_3_iid);
  return offerInterface(*this, known ? &slot_ : nullptr, result);
}

v3_result Factory::getFactoryInfo(v3_factory_info* info) {
  if (!info) return V3_INVALID_ARG;
  copyField(core::kVendorName, info->vendor);
  copyField(core::kUrl, info->url);
  copyField(kEmail, info->email);
  info->flags = kFactoryFlags;
  return V3_OK;
}

v3_result Factory::getClassInfo(int32_t index, v3_class_info* info) {
  if (!info || !isClassIndex(index)) return V3_INVALID_ARG;
  describeClass(kClasses[index], classIdOf(index), *info);
  return V3_OK;
}

v3_result Factory::getClassInfo2(int32_t index, v3_class_info_2* info) {
  if (!info || !isClassIndex(index)) return V3_INVALID_ARG;
  describeClass(kClasses[index], classIdOf(index), *info);
  describeClassFurther(kClasses[index], *info);
  return V3_OK;
}

// Takes the same two steps as getClassInfo2; the types of the fields in v3_class_info_3 select the
// 16-bit copyField where the text is wide.
v3_result Factory::getClassInfoUtf16(int32_t index, v3_class_info_3* info) {
  if (!info || !isClassIndex(index)) return V3_INVALID_ARG;
  describeClass(kClasses[index], classIdOf(index), *info);
  describeClassFurther(kClasses[index], *info);
  return V3_OK;
}

v3_result Factory::createInstance(const uint8_t* classId, const uint8_t* iid, void** instance) {
  // Past this check the result is cleared before the IDs are looked at, so a refused request
  // leaves null and not a stale pointer.
  if (!instance) return V3_INVALID_ARG;
  *instance = nullptr;
  if (!classId || !iid) return V3_INVALID_ARG;
  // An exception, such as a failed allocation, must not cross the binary interface into the host,
  // so it becomes an error code here.
  try {
    if (v3_tuid_match(classId, kComponentClassId.bytes)) {
      return makeInstance<Component>(iid, instance);
    }
    if (v3_tuid_match(classId, kControllerClassId.bytes)) {
      return makeInstance<Controller>(iid, instance);
    }
  } catch (...) {
    return V3_INTERNAL_ERR;
  }
  // Reached when the class ID matches neither class; for a known class, makeInstance gives the
  // answer about iid.
  return V3_NO_INTERFACE;
}

}  // namespace

}  // namespace tarnwick::vst3

// The factory is built on the first call, which the language guards against concurrent callers,
// and later calls return the same pointer. C linkage keeps the name as hosts look it up.
extern "C" TARNWICK_EXPORT v3_plugin_factory** GetPluginFactory() {
  static tarnwick::vst3::Factory factory;
  return factory.pointer();
}

// Nothing to set up or tear down for the module as a whole.
#if defined(_WIN32)
extern "C" bool InitDll() { return true; }
extern "C" bool ExitDll() { return true; }
#else
// A host takes false as a failed start, so this answers true although it leaves the handle it is
// given unused.
extern "C" TARNWICK_EXPORT bool ModuleEntry(void*) { return true; }
extern "C" TARNWICK_EXPORT bool ModuleExit() { return true; }
#endif
