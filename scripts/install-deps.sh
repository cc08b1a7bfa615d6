#!/usr/bin/env bash
# Installs everything the project builds, tests, demos and packages with, from
# Debian's packages. Safe to run again: apt-get skips what is already there.
# When another install holds the package manager's lock, this waits for it
# (up to half an hour) instead of failing.
#
#   --demo   only what building the Linux tool and plug-in and running the
#            demo need (scripts/build.sh --demo, scripts/demo.sh), and jq,
#            which the README's first example of the tool's JSON pipes into
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi

demo_packages=(
  build-essential cmake ninja-build pkg-config
  libsndfile1-dev libcli11-dev libebur128-dev libcairo2-dev libfontconfig-dev
  dpf-source nlohmann-json3-dev nettle-dev
  jq
)
packages=(
  "${demo_packages[@]}" git
  libgtest-dev googletest libbenchmark-dev
  mingw-w64 g++-mingw-w64 binutils-mingw-w64
  wine wine32 wine64
  ffmpeg
  clang libclang-rt-14-dev llvm
  lsp-plugins-vst dpf-plugins-vst
  lv2-dev lilv-utils sordi jalv jackd2
  ardour
  qtractor liblilv-dev lsp-plugins-lv2 x42-plugins
  help2man man-db file lintian python3
  # the Python package: built with Debian's pybind11 for Debian's python3,
  # tested with its NumPy and pytest
  pybind11-dev python3-dev python3-numpy python3-pytest
  # manifests on a Dask cluster (its scheduler and workers started by the
  # tests alone), with a progress bar
  python3-distributed python3-tqdm
  locales
  nsis zip
  # a one-node batch cluster and GNU parallel, which the shard tests run
  # manifests on (the daemons are started by the tests alone, never as services)
  slurm-wlm munge parallel
)
case "${1:-}" in
  --demo) packages=("${demo_packages[@]}") ;;
  "") ;;
  *) echo "usage: $0 [--demo]" >&2; exit 2 ;;
esac

lock_wait_seconds=1800
# Runs a package-manager command, and while it fails because another process
# holds a lock, waits and runs it again.
with_lock_retry() {
  local waited=0 log
  log=$(mktemp)
  while true; do
    local status=0
    "$@" 2>"$log" || status=$?
    if [ "$status" -eq 0 ] ||
       ! grep -qiE 'could not get lock|is locked by another process|unable to acquire the dpkg' "$log" ||
       [ "$waited" -ge "$lock_wait_seconds" ]; then
      cat "$log" >&2
      rm -f "$log"
      return "$status"
    fi
    [ "$waited" -eq 0 ] && echo "install-deps: another install holds the package manager's lock; waiting" >&2
    sleep 5
    waited=$((waited + 5))
  done
}

needs_i386=0
[ "${1:-}" = --demo ] || needs_i386=1
if [ "$needs_i386" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  with_lock_retry $SUDO dpkg --add-architecture i386
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  with_lock_retry $SUDO apt-get update -qq
  with_lock_retry $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    -o DPkg::Lock::Timeout=$lock_wait_seconds "${missing[@]}"
fi
