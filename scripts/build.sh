#!/usr/bin/env bash
# Configures and builds the native build (build/linux) and the two Windows
# builds (build/win32, build/win64), each with its tests and benchmarks, from
# the configure presets of the same names (CMakePresets.json). Extra arguments
# go to every CMake configure step.
#
#   --demo   only the Linux tool, its VST 2.4 plug-in and the demo generator,
#            with what scripts/install-deps.sh --demo installs
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

configure_and_build() {  # configure_and_build <preset> <configure arguments...>
  local preset=$1; shift
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build "build/$preset" -j "$jobs"
}

if [ "${1:-}" = --demo ]; then
  shift
  cmake --preset linux -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=OFF "$@" >/dev/null
  cmake --build build/linux -j "$jobs" --target tarnwick tarnwick_demo
  exit
fi

configure_and_build linux "$@"
# The Windows trees cannot write their VST3 bundle's moduleinfo.json; their
# installs take the Linux tree's.
vst3_bundle=$(sed -n 's/^TARNWICK_VST3_BUNDLE:INTERNAL=//p' build/linux/CMakeCache.txt)
moduleinfo=${vst3_bundle:+$vst3_bundle/Contents/Resources/moduleinfo.json}
for tree in win32 win64; do
  configure_and_build "$tree" -DTARNWICK_VST3_MODULEINFO="$moduleinfo" "$@"
done

# One VST3 bundle for every architecture built: each tree's bundle holds its
# own module's folder, and the Linux tree's also Resources/moduleinfo.json,
# which says the same for all of them. Put together beside the final place and
# moved there whole.
merge_vst3_bundle() {
  local bundle=Tarnwick.vst3 merged=build/Tarnwick.vst3 partial=build/Tarnwick.vst3.partial
  [ -d "build/linux/vst3-bundles/$bundle" ] || return 0
  rm -rf "$partial"
  mkdir -p "$partial"
  for dir in build/linux build/win32 build/win64; do
    if [ -d "$dir/vst3-bundles/$bundle/Contents" ]; then
      cp -r "$dir/vst3-bundles/$bundle/Contents" "$partial/"
    fi
  done
  rm -rf "$merged"
  mv "$partial" "$merged"
  echo "VST3 bundle: $merged ($(cd "$merged/Contents" && echo *))"
}
merge_vst3_bundle
