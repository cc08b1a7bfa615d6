#pragma once
// The host's side of the CLAP interface: the clap_host a plug-in is made
// with and the host extensions it answers, the event lists of one process
// call, and streams for the plug-in's state.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "clap/events.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/thread-check.h"
#include "clap/host.h"
#include "clap/stream.h"
#include "clap_additions/tail.h"
#include "host/byte_stream.h"

namespace tarnwick::host::clap {

// The clap_host given to one plug-in instance. It names the tool, answers
// thread-check (the main thread is the one that made the host; the audio
// thread is the one inside an audio-thread call, see AudioThread), params
// (rescan, clear, request_flush), state (mark_dirty), latency (changed) and tail (changed),
// and nothing else. It records what the plug-in asks of it, and counts calls
// made on a thread the interface does not allow for them. Everything a
// plug-in may call from its audio thread is a lock-free atomic.
class Host {
 public:
  explicit Host(const char* version);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  const clap_host_t* host() const { return &host_; }

  // Marks the calling thread as the audio thread while it lives.
  class AudioThread {
   public:
    explicit AudioThread(Host& host);
    ~AudioThread();
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

   private:
    Host& host_;
  };

  bool isMainThread() const;
  bool isAudioThread() const;

  std::atomic<int> restartRequests{0}, processRequests{0}, callbackRequests{0};
  std::atomic<int> rescans{0}, clears{0}, flushRequests{0}, dirtyMarks{0}, latencyChanges{0},
      tailChanges{0};
  std::atomic<uint32_t> rescanFlags{0};  // every flag any rescan gave
  // Host functions called on a thread they are not for; the first one's name.
  std::atomic<int> wrongThreadCalls{0};
  std::atomic<const char*> firstWrongThreadCall{nullptr};

  // The extensions answered, by ID (null for any other).
  const void* extension(const char* id) const;
  // Records a call made on a thread it is not for.
  void wrongThread(const char* function);

 private:
  clap_host_t host_;
  std::thread::id mainThread_;
  std::atomic<std::thread::id> audioThread_{};
  std::atomic<int> audioDepth_{0};
};

// The input events of one process call (or of a flush): parameter value
// events kept in the order added, unless sortByTime is called, with room
// made beforehand.
class InputEvents {
 public:
  explicit InputEvents(size_t room = 256);
  InputEvents(const InputEvents&) = delete;
  InputEvents& operator=(const InputEvents&) = delete;
  const clap_input_events_t* list() const { return &list_; }

  void clear() { events.clear(); }
  void addValue(clap_id id, uint32_t time, double value, void* cookie = nullptr);
  // Orders the events by time, those of the same time as they were added.
  void sortByTime();
  size_t size() const { return events.size(); }

  std::vector<clap_event_param_value_t> events;
  int gets = 0;  // get calls, in range or not

 private:
  clap_input_events_t list_;
};

// Room for the events a plug-in pushes while it processes: a fixed store
// made beforehand, so that taking them allocates nothing; an event that does
// not fit is refused.
class OutputEvents {
 public:
  explicit OutputEvents(size_t bytes = 64 * 1024, size_t most = 1024);
  OutputEvents(const OutputEvents&) = delete;
  OutputEvents& operator=(const OutputEvents&) = delete;
  const clap_output_events_t* list() const { return &list_; }

  void clear();
  size_t count() const { return offsets_.size(); }
  const clap_event_header_t& event(size_t index) const;
  size_t refused = 0;    // events that did not fit
  size_t malformed = 0;  // null events or sizes shorter than a header

  bool push(const clap_event_header_t* event);

 private:
  clap_output_events_t list_;
  std::vector<uint64_t> store_;  // 8-byte units keep each event aligned
  std::vector<size_t> offsets_;  // where each event starts, in units
  size_t used_ = 0;
  size_t most_;
};

// A stream a plug-in saves its state to or loads it from, with the faults
// of ByteStream.
class StateStream : public ByteStream {
 public:
  explicit StateStream(std::vector<uint8_t> initial = {});
  StateStream(const StateStream&) = delete;
  StateStream& operator=(const StateStream&) = delete;
  const clap_istream_t* input() const { return &input_; }
  const clap_ostream_t* output() const { return &output_; }

 private:
  clap_istream_t input_;
  clap_ostream_t output_;
};

}  // namespace tarnwick::host::clap
