/*
 * Answers the calls a plug-in makes on its host, leading the C function tables of the VST3
 * interface to ordinary member functions. Each object holds a slot that pairs a table with the
 * object itself, and the slot's address is what the plug-in receives. An object must therefore
 * stay where it was built, and a table must keep the interface's order of entries. The
 * queryInterface functions share one rule for handing out slots and counting references. The text
 * helpers at the end convert between the interface's UTF-16 and UTF-8.
 */
#include "host/vst3/host_objects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarnwick::host::vst3 {

using tarnwick::vst3::Forward;

namespace {

// Gives a member function as the address of a plain function, the only kind a C table can hold.
template <typename Object, auto Member>
constexpr auto call = &Forward<Object, Member>::call;

// Whether iid is the base interface or one of the others given.
template <typename... Ids>
bool isOneOf(const uint8_t* iid, const Ids&... ids) {
  // The null check comes first, so a null iid matches nothing and never reaches v3_tuid_match.
  return iid && (v3_tuid_match(iid, v3_funknown_iid) || (v3_tuid_match(iid, ids) || ...));
}

// The common end of the queries: slot is handed out if known is true, and the caller then holds
// one more reference that it must release.
template <typename Object>
v3_result answerQuery(Object& object, bool known, void* slot, void** result) {
  if (!result) return V3_INVALID_ARG;
  *result = known ? slot : nullptr;
  // The result is already null here, so a caller that ignores the code finds no stale pointer.
  if (!known) return V3_NO_INTERFACE;
  object.ref();
  return V3_OK;
}

}  // namespace

std::string resultText(v3_result result) {
  struct Known {
    v3_result code;
    const char* name;
  };
  static const Known known[] = {
      {V3_OK, "V3_OK"},
      {V3_FALSE, "V3_FALSE"},
      {static_cast<v3_result>(V3_NO_INTERFACE), "V3_NO_INTERFACE"},
      {static_cast<v3_result>(V3_INVALID_ARG), "V3_INVALID_ARG"},
      {static_cast<v3_result>(V3_NOT_IMPLEMENTED), "V3_NOT_IMPLEMENTED"},
      {static_cast<v3_result>(V3_INTERNAL_ERR), "V3_INTERNAL_ERR"},
      {static_cast<v3_result>(V3_NOT_INITIALIZED), "V3_NOT_INITIALIZED"},
      {static_cast<v3_result>(V3_NOMEM), "V3_NOMEM"},
  };
  for (const Known& k : known)
    if (k.code == result) return std::string(k.name) + " (" + std::to_string(result) + ")";
  // A code outside the table still shows its number: 99 becomes "result 99".
  return "result " + std::to_string(result);
}

// ---- streams ----

namespace {

// Inheriting puts the base's three entries ahead of the stream's, the order in which a plug-in
// reads the table.
struct StreamTable : v3_funknown {
  v3_bstream stream;
};

const StreamTable kStreamTable = {
    {call<MemoryStream, &MemoryStream::queryInterface>, call<MemoryStream, &MemoryStream::ref>,
     call<MemoryStream, &MemoryStream::unref>},
    {call<MemoryStream, &MemoryStream::read>, call<MemoryStream, &MemoryStream::write>,
     call<MemoryStream, &MemoryStream::seek>, call<MemoryStream, &MemoryStream::tell>},
};

}  // namespace

MemoryStream::MemoryStream(std::vector<uint8_t> initial)
    : ByteStream(std::move(initial)), slot_{&kStreamTable, this} {}

v3_result MemoryStream::queryInterface(const uint8_t* iid, void** result) {
  return answerQuery(*this, isOneOf(iid, v3_bstream_iid), &slot_, result);
}

v3_result MemoryStream::read(void* buffer, int32_t count, int32_t* done) {
  // Set before the checks, so a refused or failed read reports 0 bytes wherever there is a place
  // to report them.
  if (done) *done = 0;
  if (count < 0 || !done || !buffer) {
    // This path never reaches readInto, so the refused call is counted here.
    ++calls;
    return V3_INVALID_ARG;
  }
  const int64_t n = readInto(buffer, static_cast<size_t>(count));
  // A negative count means failure, and done keeps its 0. Any other count is V3_OK, even one
  // smaller than asked for, so the caller has to look at done.
  if (n < 0) return V3_FALSE;
  *done = static_cast<int32_t>(n);
  return V3_OK;
}

// Follows the same steps as read: done is zeroed, bad arguments are counted and refused, and a
// negative count from writeFrom becomes V3_FALSE.
v3_result MemoryStream::write(void* buffer, int32_t count, int32_t* done) {
  if (done) *done = 0;
  if (count < 0 || !done || !buffer) {
    ++calls;
    return V3_INVALID_ARG;
  }
  const int64_t n = writeFrom(buffer, static_cast<size_t>(count));
  if (n < 0) return V3_FALSE;
  *done = static_cast<int32_t>(n);
  return V3_OK;
}

v3_result MemoryStream::seek(int64_t to, int32_t mode, int64_t* result) {
  const int64_t base = mode == V3_SEEK_SET   ? 0
                       : mode == V3_SEEK_CUR ? static_cast<int64_t>(position)
                                             : static_cast<int64_t>(bytes.size());
  // An unknown mode was given the end as its base above; it is turned away here, before position
  // changes.
  if (mode != V3_SEEK_SET && mode != V3_SEEK_CUR && mode != V3_SEEK_END) return V3_INVALID_ARG;
  // With 10 bytes, V3_SEEK_END and to = -4 give position 6, while to = -11 lies before the start
  // and is refused. A target past the end is accepted.
  if (to < -base || base + to < 0) return V3_INVALID_ARG;
  position = static_cast<size_t>(base + to);
  if (result) *result = static_cast<int64_t>(position);
  return V3_OK;
}

v3_result MemoryStream::tell(int64_t* result) {
  if (!result) return V3_INVALID_ARG;
  *result = static_cast<int64_t>(position);
  return V3_OK;
}

// ---- parameter changes ----

namespace {

using Queue = ParameterChanges::Queue;

const v3_param_changes_cpp kChangesTable = {
    {call<ParameterChanges, &ParameterChanges::queryInterface>,
     call<ParameterChanges, &ParameterChanges::ref>,
     call<ParameterChanges, &ParameterChanges::unref>},
    {call<ParameterChanges, &ParameterChanges::getParamCount>,
     call<ParameterChanges, &ParameterChanges::getParamData>,
     call<ParameterChanges, &ParameterChanges::addParamData>},
};

const v3_param_value_queue_cpp kQueueTable = {
    {call<Queue, &Queue::queryInterface>, call<Queue, &Queue::ref>, call<Queue, &Queue::unref>},
    {call<Queue, &Queue::getParamId>, call<Queue, &Queue::getPointCount>,
     call<Queue, &Queue::getPoint>, call<Queue, &Queue::addPoint>},
};

}  // namespace

ParameterChanges::ParameterChanges() : slot_{&kChangesTable, this} {}

// Adds a queue that is in use at once. Two calls with the same id make two queues, since nothing
// is merged here.
void ParameterChanges::add(v3_param_id id, std::vector<Point> points) {
  // A deque does not move its elements when it grows at the end. That matters because a queue's
  // slot points back at the queue. The -1 means that no point fails.
  queues_.emplace_back(id, std::move(points), -1);
  // Counts all queues as in use, so any room made earlier would be shown to the plug-in as well.
  active_ = queues_.size();
}

void ParameterChanges::addWithFailingPoint(v3_param_id id, std::vector<Point> points,
                                           int32_t failing) {
  queues_.emplace_back(id, std::move(points), failing);
  active_ = queues_.size();
}

// Adds empty queues without touching active_, so getParamCount does not show them until
// addParamData takes them. All the allocation happens here, ahead of the process call.
void ParameterChanges::makeRoom(int32_t queues, int32_t pointsPerQueue) {
  for (int32_t i = 0; i < queues; ++i) {
    queues_.emplace_back(0, std::vector<Point>{}, -1);
    // A negative number of points counts as 0, which would otherwise turn into a huge size_t.
    queues_.back().reserve(static_cast<size_t>(std::max(pointsPerQueue, 0)));
  }
}

// The queues keep their old points and their capacity; reuse() clears the points when a queue is
// taken again.
void ParameterChanges::forgetReceived() { active_ = 0; }

v3_result ParameterChanges::queryInterface(const uint8_t* iid, void** result) {
  return answerQuery(*this, isOneOf(iid, v3_param_changes_iid), &slot_, result);
}

int32_t ParameterChanges::getParamCount() { return static_cast<int32_t>(active_); }

// The pointer is lent without a new reference and holds until the queues are cleared or this
// object ends.
v3_param_value_queue** ParameterChanges::getParamData(int32_t index) {
  if (index < 0 || index >= getParamCount()) return nullptr;
  return reinterpret_cast<v3_param_value_queue**>(&queues_[static_cast<size_t>(index)].slot);
}

// The queue of the parameter if the plug-in has one already, else the next
// of the room made; none once the room is taken.
v3_param_value_queue** ParameterChanges::addParamData(v3_param_id* id, int32_t* index) {
  if (!id) return nullptr;
  // Searches only the queues in use. With room for two and id 5 in the first, asking for 5 gives
  // index 0, asking for 9 takes index 1, and asking for 12 after that gets null.
  size_t at = 0;
  while (at < active_ && queues_[at].getParamId() != *id) ++at;
  // Must come before the next test: when all the room is taken, active_ equals the size too, and
  // the next branch would index past the end.
  if (at == queues_.size()) return nullptr;
  if (at == active_) {
    // Gives the queue its new id and drops points left from an earlier call, but keeps their
    // memory.
    queues_[at].reuse(*id);
    ++active_;
  }
  if (index) *index = static_cast<int32_t>(at);
  return reinterpret_cast<v3_param_value_queue**>(&queues_[at].slot);
}

Queue::Queue(v3_param_id id, std::vector<Point> points, int32_t failing)
    : slot{&kQueueTable, this}, id_(id), points_(std::move(points)), failing_(failing) {}

v3_result Queue::queryInterface(const uint8_t* iid, void** result) {
  return answerQuery(*this, isOneOf(iid, v3_param_value_queue_iid), &slot, result);
}

v3_param_id Queue::getParamId() { return id_; }

int32_t Queue::getPointCount() { return static_cast<int32_t>(points_.size()); }

v3_result Queue::getPoint(int32_t index, int32_t* offset, double* value) {
  if (index < 0 || index >= getPointCount() || !offset || !value) return V3_INVALID_ARG;
  // An index below 0 was refused above, so a failing_ of -1 never matches. The outputs stay
  // untouched.
  if (index == failing_) return V3_FALSE;
  *offset = points_[static_cast<size_t>(index)].offset;
  *value = points_[static_cast<size_t>(index)].value;
  return V3_OK;
}

// Only into the room the queue has: a process call must not allocate.
v3_result Queue::addPoint(int32_t offset, double value, int32_t* index) {
  // At this point one more push_back would reallocate. A queue reserved for 16 points takes at
  // least 16 before it answers V3_FALSE.
  if (points_.size() == points_.capacity()) return V3_FALSE;
  points_.push_back({offset, value});
  // Points are appended in the order they arrive, not sorted by offset, so the new one is always
  // the last.
  if (index) *index = static_cast<int32_t>(points_.size() - 1);
  return V3_OK;
}

// ---- messages ----

namespace {

const v3_message_cpp kMessageTable = {
    {call<Message, &Message::queryInterface>, call<Message, &Message::ref>,
     call<Message, &Message::unref>},
    {call<Message, &Message::getMessageId>, call<Message, &Message::setMessageId>,
     call<Message, &Message::getAttributes>},
};

// The first three entries are the message's own, so both interfaces share one reference count and
// either can be queried from the other.
const v3_attribute_list_cpp kAttributeTable = {
    {call<Message, &Message::queryInterface>, call<Message, &Message::ref>,
     call<Message, &Message::unref>},
    {call<Message, &Message::setInt>, call<Message, &Message::getInt>,
     call<Message, &Message::setFloat>, call<Message, &Message::getFloat>,
     call<Message, &Message::setString>, call<Message, &Message::getString>,
     call<Message, &Message::setBinary>, call<Message, &Message::getBinary>},
};

}  // namespace

Message::Message() : messageSlot_{&kMessageTable, this}, attributesSlot_{&kAttributeTable, this} {}

v3_result Message::queryInterface(const uint8_t* iid, void** result) {
  // The base interface is answered with the message's slot, whichever of the two slots was asked,
  // so the object has a single identity.
  if (isOneOf(iid, v3_message_iid)) return answerQuery(*this, true, &messageSlot_, result);
  return answerQuery(*this, v3_tuid_match(iid, v3_attribute_list_iid), &attributesSlot_, result);
}

uint32_t Message::unref() {
  // The count is copied first because the member is gone after the delete.
  const uint32_t left = --references_;
  // The destructor is private, so a Message has to be made with new and can end only here.
  if (left == 0) delete this;
  return left;
}

// The text belongs to the message and is valid until the id is set again or the message is
// deleted.
const char* Message::getMessageId() { return id.c_str(); }
void Message::setMessageId(const char* text) { id = text ? text : ""; }

// A later value replaces an earlier one of the same name. Each type has its own map, so one name
// can hold an integer and a float side by side.
v3_result Message::setInt(const char* name, int64_t value) {
  if (!name) return V3_INVALID_ARG;
  ints[name] = value;
  return V3_OK;
}
v3_result Message::getInt(const char* name, int64_t* value) {
  // A null name is treated like a name that was never set.
  const auto found = name ? ints.find(name) : ints.end();
  if (found == ints.end() || !value) return V3_FALSE;
  *value = found->second;
  return V3_OK;
}
v3_result Message::setFloat(const char* name, double value) {
  if (!name) return V3_INVALID_ARG;
  floats[name] = value;
  return V3_OK;
}
v3_result Message::getFloat(const char* name, double* value) {
  const auto found = name ? floats.find(name) : floats.end();
  if (found == floats.end() || !value) return V3_FALSE;
  *value = found->second;
  return V3_OK;
}
v3_result Message::setString(const char* name, const int16_t* text) {
  if (!name || !text) return V3_INVALID_ARG;
  std::vector<int16_t>& kept = strings[name];
  kept.clear();
  for (const int16_t* c = text; *c != 0; ++c) kept.push_back(*c);
  // The terminator is stored as well, so getString can copy text and zero together.
  kept.push_back(0);
  return V3_OK;
}
// size counts UTF-16 units, terminator included.
v3_result Message::getString(const char* name, int16_t* text, uint32_t size) {
  const auto found = name ? strings.find(name) : strings.end();
  if (found == strings.end() || !text || size == 0) return V3_FALSE;
  const size_t n = std::min<size_t>(found->second.size(), size);
  std::copy(found->second.begin(), found->second.begin() + static_cast<std::ptrdiff_t>(n), text);
  text[n - 1] = 0;
  return V3_OK;
}

v3_result Message::setBinary(const char* name, const void* data, uint32_t size) {
  // Null data is allowed with size 0, which stores an empty entry that getBinary will find.
  if (!name || (size > 0 && !data)) return V3_INVALID_ARG;
  const auto* bytes = static_cast<const uint8_t*>(data);
  binaries[name].assign(bytes, bytes + size);
  return V3_OK;
}

// Lends a pointer into the stored bytes without copying them. It is valid until the same name is
// set again or the message is deleted; setting other names does not disturb it.
v3_result Message::getBinary(const char* name, const void** data, uint32_t* size) {
  const auto found = name ? binaries.find(name) : binaries.end();
  if (found == binaries.end() || !data || !size) return V3_FALSE;
  *data = found->second.data();
  *size = static_cast<uint32_t>(found->second.size());
  return V3_OK;
}

// ---- host application ----

namespace {

const v3_host_application_cpp kHostTable = {
    {call<HostApplication, &HostApplication::queryInterface>,
     call<HostApplication, &HostApplication::ref>, call<HostApplication, &HostApplication::unref>},
    {call<HostApplication, &HostApplication::getName>,
     call<HostApplication, &HostApplication::createInstance>},
};

}  // namespace

HostApplication::HostApplication() : slot_{&kHostTable, this} {}

v3_result HostApplication::queryInterface(const uint8_t* iid, void** result) {
  return answerQuery(*this, isOneOf(iid, v3_host_application_iid), &slot_, result);
}

v3_result HostApplication::getName(int16_t* name) {
  // The interface's name field holds 128 units.
  if (!name) return V3_INVALID_ARG;
  // The result includes the terminator, so 9 units are written here, well within the field.
  const std::vector<int16_t> text = toUtf16("tarnwick");
  std::copy(text.begin(), text.end(), name);
  return V3_OK;
}

// Makes an object only if class and interface ids name the same thing, a message or an attribute
// list. The new object starts with one reference, which belongs to the caller.
v3_result HostApplication::createInstance(uint8_t* classId, uint8_t* iid, void** result) {
  if (!result) return V3_INVALID_ARG;
  *result = nullptr;
  // With makesMessages off, the host acts as one that cannot make messages at all.
  if (!makesMessages || !classId || !iid) return V3_NO_INTERFACE;
  if (v3_tuid_match(classId, v3_message_iid) && v3_tuid_match(iid, v3_message_iid)) {
    // Requests for a bare attribute list are not counted.
    ++messagesMade;
    *result = (new Message)->message();
    return V3_OK;
  }
  // The list comes with a whole Message behind it, and releasing the list's last reference deletes
  // that Message.
  if (v3_tuid_match(classId, v3_attribute_list_iid) && v3_tuid_match(iid, v3_attribute_list_iid)) {
    *result = (new Message)->attributes();
    return V3_OK;
  }
  return V3_NO_INTERFACE;
}

// ---- component handler ----

namespace {

struct HandlerTable : v3_funknown {
  v3_component_handler handler;
};

const HandlerTable kHandlerTable = {
    {call<ComponentHandler, &ComponentHandler::queryInterface>,
     call<ComponentHandler, &ComponentHandler::ref>,
     call<ComponentHandler, &ComponentHandler::unref>},
    {call<ComponentHandler, &ComponentHandler::beginEdit>,
     call<ComponentHandler, &ComponentHandler::performEdit>,
     call<ComponentHandler, &ComponentHandler::endEdit>,
     call<ComponentHandler, &ComponentHandler::restartComponent>},
};

}  // namespace

ComponentHandler::ComponentHandler() : slot_{&kHandlerTable, this} {}

v3_result ComponentHandler::queryInterface(const uint8_t* iid, void** result) {
  return answerQuery(*this, isOneOf(iid, v3_component_handler_iid), &slot_, result);
}

v3_result ComponentHandler::beginEdit(v3_param_id) { return V3_OK; }
// Only the number of edits is kept; the parameter and its value are dropped.
v3_result ComponentHandler::performEdit(v3_param_id, double) {
  ++edits;
  return V3_OK;
}
v3_result ComponentHandler::endEdit(v3_param_id) { return V3_OK; }

// Nothing is restarted here. The flags are recorded in order of arrival for the owner to read.
v3_result ComponentHandler::restartComponent(int32_t flags) {
  restarts.push_back(flags);
  return V3_OK;
}

// ---- texts ----

std::string fromUtf16(const int16_t* text, size_t capacity) {
  std::string out;
  if (!text) return out;
  // Appends one code point as one to four UTF-8 bytes. U+00E9 is below 0x800 and becomes 0xC3
  // 0xA9.
  auto put = [&out](uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (size_t i = 0; i < capacity && text[i] != 0; ++i) {
    // Going through uint16_t stops sign extension: 0xD83D is negative as int16_t and would become
    // 0xFFFFD83D.
    const uint32_t unit = static_cast<uint16_t>(text[i]);
    // A high surrogate in the last unit of the field has no partner to read, so it goes on to the
    // replacement below.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < capacity) {
      const uint32_t next = static_cast<uint16_t>(text[i + 1]);
      if (next >= 0xDC00 && next < 0xE000) {
        // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra ++i skips the low
        // half.
        put(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    // Only the lone surrogate is replaced; the unit after it is read in its own turn.
    put(unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
  }
  return out;
}

std::vector<int16_t> toUtf16(const std::string& text) {
  std::vector<int16_t> out;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The answer for a byte that starts no sequence or whose sequence is cut off by the end of the
    // text: U+FFFD, moving on by one byte.
    uint32_t c = 0xFFFD;
    size_t length = 1;
    if (byte < 0x80) {
      c = byte;
    } else if ((byte >> 5) == 0x6 && i + 1 < text.size()) {
      // Takes 5 bits from the first byte and 6 from the second: 0xC3 0xA9 gives (3 << 6) | 0x29 =
      // 0xE9.
      c = ((byte & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
      length = 2;
    } else if ((byte >> 4) == 0xE && i + 2 < text.size()) {
      c = ((byte & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
          (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
      length = 3;
    } else if ((byte >> 3) == 0x1E && i + 3 < text.size()) {
      c = ((byte & 0x07u) << 18) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12) |
          ((static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6) |
          (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
      length = 4;
    }
    i += length;
    if (c >= 0x10000) {
      // Leaves 20 bits to split between two units: U+1F600 becomes 0xF600, giving 0xD83D and
      // 0xDE00.
      c -= 0x10000;
      out.push_back(static_cast<int16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<int16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<int16_t>(c));
    }
  }
  // Callers can pass the data straight on as a terminated text; an empty input gives just this
  // zero.
  out.push_back(0);
  return out;
}

// strnlen stops at capacity, so a field filled to its end without a zero is not read beyond it.
std::string fieldText(const char* field, size_t capacity) {
  return std::string(field, strnlen(field, capacity));
}

}  // namespace tarnwick::host::vst3
