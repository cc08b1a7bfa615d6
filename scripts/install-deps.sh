#!/usr/bin/env bash
# Installs everything the project builds, tests and demos with, from Debian's
# packages. Safe to run again: apt-get skips what is already there.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev googletest libbenchmark-dev
  libsndfile1-dev libcli11-dev
  mingw-w64 g++-mingw-w64 binutils-mingw-w64
  wine wine32 wine64
  clang libclang-rt-14-dev llvm
  lsp-plugins-vst dpf-plugins-vst
  lv2-dev lilv-utils sordi jalv jackd2
  dpf-source ardour nlohmann-json3-dev
  qtractor liblilv-dev lsp-plugins-lv2 x42-plugins
)
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
