// What the framework needs to know of the peer gain before it builds the
// plug-in around it: stereo in and out, one parameter, no editor (so the
// framework builds no user-interface code and needs no graphics libraries),
// no programs, no state beyond the parameter.
#pragma once

#define DISTRHO_PLUGIN_NAME "Peer Gain"
#define DISTRHO_PLUGIN_URI "urn:peer:gain"
#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
#define DISTRHO_PLUGIN_HAS_UI 0
#define DISTRHO_PLUGIN_IS_RT_SAFE 1
#define DISTRHO_PLUGIN_IS_SYNTH 0
#define DISTRHO_PLUGIN_WANT_PROGRAMS 0
#define DISTRHO_PLUGIN_WANT_STATE 0
#define DISTRHO_PLUGIN_WANT_LATENCY 0
#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx|Stereo"
#define DISTRHO_PLUGIN_CLAP_ID "peer.gain"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "stereo"
