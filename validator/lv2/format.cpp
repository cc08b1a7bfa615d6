/*
 * Fits LV2 into the validator's table of formats. load turns a URI or bundle into an Lv2World, and
 * TableRun combines it with Session and the check lists to supply the run and list entries of
 * kFormatChecks.
 */
#include "validator/lv2/format.h"

#include "host/lv2/world.h"
#include "validator/lv2/session.h"

namespace tarnwick::validator::lv2 {
namespace {

constexpr Stage kLv2Find{
    "find the plug-in and read its data",
    "lilv finds the plug-in by its URI or as the one plug-in of its bundle and reads its data"};

// On failure world is left null and the outcome carries the text find put in error; facts() is
// read only after that test.
Outcome load(const std::string& uriOrBundle, std::unique_ptr<host::lv2::Lv2World>& world) {
  std::string error;
  world = host::lv2::Lv2World::find(uriOrBundle, error);
  if (!world) return Outcome::fail(error);
  return Outcome::pass("LV2 plug-in " + world->facts().uri + " in " + world->facts().bundle);
}

using Run = TableRun<host::lv2::Lv2World, Session, kLv2Find, load, pluginCheck, checks>;

}  // namespace

const FormatChecks kFormatChecks{
    host::PluginFormat::Lv2,
    Run::run,
    Run::list,
    "An LV2 plug-in's URI or bundle folder is validated as LV2: its ports (each\n"
    "typed, control ranges sane, defaults within them); runs of 1 to 4096 frames;\n"
    "activation again and in new instances at 44.1, 48 and 96 kHz; finite output\n"
    "with the controls moving; no heap allocation in run.\n",
};

}  // namespace tarnwick::validator::lv2
