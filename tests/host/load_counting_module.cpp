// A module that records each time it is loaded: its static constructor adds a
// line to the file TARNWICK_LOAD_LOG names. It exports one format's entry
// (chosen by LOAD_COUNTING_ENTRY when built), which gives the host nothing,
// so that opening it fails after the load that is counted.

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#define LOAD_COUNTING_EXPORT extern "C" __declspec(dllexport)
#else
#define LOAD_COUNTING_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

struct LoadRecord {
  LoadRecord() {
    if (const char* log = std::getenv("TARNWICK_LOAD_LOG"))
      if (std::FILE* f = std::fopen(log, "a")) {
        std::fputs("loaded\n", f);
        std::fclose(f);
      }
  }
} loadRecord;

}  // namespace

#if LOAD_COUNTING_ENTRY == 2
// A VST 2.4 entry point that makes no instance.
LOAD_COUNTING_EXPORT void* VSTPluginMain(void*) { return nullptr; }
#elif LOAD_COUNTING_ENTRY == 3
// A VST3 factory function that gives no factory.
LOAD_COUNTING_EXPORT void* GetPluginFactory() { return nullptr; }
#elif LOAD_COUNTING_ENTRY == 4
// A CLAP entry whose init fails. Its layout: the version's three numbers, then
// init, deinit and get_factory.
struct Entry {
  unsigned major, minor, revision;
  bool (*init)(const char*);
  void (*deinit)();
  const void* (*getFactory)(const char*);
};
bool failInit(const char*) { return false; }
void noDeinit() {}
const void* noFactory(const char*) { return nullptr; }
LOAD_COUNTING_EXPORT const Entry clap_entry{1, 0, 0, failInit, noDeinit, noFactory};
#else
#error "LOAD_COUNTING_ENTRY names the entry: 2 (VST 2.4), 3 (VST3) or 4 (CLAP)"
#endif
