#pragma once
// The CLAP tail extension, which the interface headers the build takes lack:
// how long a plug-in's output goes on once its input has fallen silent, and
// how it tells the host that this has changed. Written from the interface's
// published facts, in its style.

#include "clap/plugin.h"

static CLAP_CONSTEXPR const char CLAP_EXT_TAIL[] = "clap.tail";

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_tail {
  // The tail in frames: 0 for none; INT32_MAX or more for one that never
  // ends.
  // [main-thread,audio-thread]
  uint32_t(CLAP_ABI *get)(const clap_plugin_t *plugin);
} clap_plugin_tail_t;

typedef struct clap_host_tail {
  // Tells the host that the tail has changed.
  // [audio-thread]
  void(CLAP_ABI *changed)(const clap_host_t *host);
} clap_host_tail_t;

#ifdef __cplusplus
}
#endif
