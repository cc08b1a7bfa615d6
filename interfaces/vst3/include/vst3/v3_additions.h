/*
 * What the interface headers leave to each plug-in and host, in their style
 * (C-compatible, v3_ names): the class categories and sub-categories, which
 * the interface passes as plain text; the numbers of the factory flags and of
 * a class's cardinality; the stereo speaker arrangement; and the module's
 * exported entry points.
 */

#pragma once

#include "travesty/audio_processor.h"
#include "travesty/factory.h"

/**
 * class categories
 */

#define V3_CATEGORY_AUDIO_EFFECT "Audio Module Class"
#define V3_CATEGORY_COMPONENT_CONTROLLER "Component Controller Class"

/**
 * sub-categories of an audio effect, joined with V3_SUBCATEGORY_SEPARATOR
 */

#define V3_SUBCATEGORY_FX "Fx"
#define V3_SUBCATEGORY_DYNAMICS "Dynamics"
#define V3_SUBCATEGORY_STEREO "Stereo"
#define V3_SUBCATEGORY_SEPARATOR "|"

/**
 * what a factory says of itself and of its classes
 */

enum {
  V3_FACTORY_CLASSES_DISCARDABLE = 1 << 0,
  V3_FACTORY_COMPONENT_NON_DISCARDABLE = 1 << 3,
  V3_FACTORY_UNICODE = 1 << 4
};

enum { V3_MANY_INSTANCES = 0x7FFFFFFF };

/* the interface version a class reports it was built for */
#define V3_SDK_VERSION_STRING "VST 3.7.2"

/**
 * what an audio processor's get_tail_samples answers besides a length in
 * frames: that it has no tail, or that its tail never ends
 */

#define V3_NO_TAIL 0u
#define V3_INFINITE_TAIL 0xFFFFFFFFu

/**
 * speaker arrangements
 */

static constexpr const v3_speaker_arrangement V3_SPEAKER_ARR_STEREO = V3_SPEAKER_L | V3_SPEAKER_R;

/**
 * the module's exported entry points, by name: the factory everywhere, and
 * the calls a host makes after loading and before unloading the module (on
 * Windows without arguments, elsewhere the first with the module's handle).
 * on Windows none takes an argument, so the caller's and the callee's
 * cleanup conventions agree whichever the host declares.
 */

#define V3_GET_PLUGIN_FACTORY_NAME "GetPluginFactory"
typedef struct v3_plugin_factory** (*v3_get_plugin_factory_proc)(void);

#if defined(_WIN32)
#define V3_MODULE_ENTRY_NAME "InitDll"
#define V3_MODULE_EXIT_NAME "ExitDll"
typedef bool (*v3_module_entry_proc)(void);
#else
#define V3_MODULE_ENTRY_NAME "ModuleEntry"
#define V3_MODULE_EXIT_NAME "ModuleExit"
typedef bool (*v3_module_entry_proc)(void* module_handle);
#endif
typedef bool (*v3_module_exit_proc)(void);
