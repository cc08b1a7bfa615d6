#!/usr/bin/env bash
# Configures and builds the native build (build/linux) and, where the mingw-w64
# toolchain files exist, the two Windows builds (build/win32, build/win64).
# Extra arguments go to every CMake configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

configure_and_build build/linux "$@"
for target in win32:mingw-i686 win64:mingw-x86_64; do
  toolchain=cmake/toolchains/${target#*:}.cmake
  if [ -f "$toolchain" ]; then
    configure_and_build "build/${target%%:*}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" "$@"
  fi
done
