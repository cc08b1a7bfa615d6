#!/usr/bin/env bash
# Builds the release packages into dist/: the Debian package
# tarnwick_<version>_amd64.deb, from a tree of its own (build/package/linux,
# without the tests and benchmarks).
#
#   --check-reproducible   instead, builds the package twice from the
#                          committed state (HEAD), each in a fresh clone, at
#                          paths of different length, under different umask
#                          and time zone; fails unless the two are the same
#                          bytes, and puts the first into dist/
#
# The build is made reproducible by SOURCE_DATE_EPOCH (the commit's time, for
# every date in the package), source and build paths mapped out of the
# binaries, no RPATH, and CPack's archives of sorted files with fixed owners,
# permissions and dates. The builder's umask would still reach the modes of the
# folders and archive members CPack makes, so packages are built under umask
# 022, as dpkg-buildpackage does.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}

die() { echo "package: $*" >&2; exit 1; }

# build_deb <source folder> <output folder>: the package of that checkout.
build_deb() {
  local src=$1 out=$2 tree=$1/build/package/linux
  [ -n "${SOURCE_DATE_EPOCH:-}" ] || die "SOURCE_DATE_EPOCH is not set"
  local maps="-ffile-prefix-map=$src=. -ffile-prefix-map=$tree=."
  rm -rf "$tree"
  mkdir -p "$tree"
  local log=$tree/package.log
  umask 022
  if ! { cmake -S "$src" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=OFF \
           -DCMAKE_INSTALL_PREFIX=/usr \
           -DCMAKE_C_FLAGS="$maps" -DCMAKE_CXX_FLAGS="$maps" &&
         cmake --build "$tree" -j "$jobs" &&
         (cd "$tree" && cpack -G DEB); } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    die "building the package in $src failed (the whole log: $log)"
  fi
  mkdir -p "$out"
  cp "$tree"/*.deb "$out/"
}

commit_time() { git -C "$1" log -1 --format=%ct; }

if [ "${1:-}" = --check-reproducible ]; then
  [ -z "$(git status --porcelain --untracked-files=no)" ] ||
    echo "package: note: uncommitted changes are not in the check, which builds HEAD" >&2
  work=$(mktemp -d /tmp/tarnwick-repro.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  first=$work/a
  second=$work/second-clone-at-a-longer-path/b
  export SOURCE_DATE_EPOCH
  SOURCE_DATE_EPOCH=$(commit_time "$root")
  for clone in "$first" "$second"; do
    git clone -q --no-hardlinks "$root" "$clone"
  done
  echo "package: building in $first (umask 022, TZ UTC)"
  (umask 022 && TZ=UTC build_deb "$first" "$work/out-a")
  echo "package: building in $second (umask 077, TZ Pacific/Kiritimati)"
  (umask 077 && TZ=Pacific/Kiritimati build_deb "$second" "$work/out-b")
  status=0
  for deb in "$work"/out-a/*.deb; do
    name=$(basename "$deb")
    other=$work/out-b/$name
    if [ -f "$other" ] && cmp -s "$deb" "$other"; then
      echo "reproducible: $name ($(stat -c %s "$deb") bytes, sha256 $(sha256sum "$deb" | cut -c1-64))"
    else
      echo "NOT reproducible: $name" >&2
      if [ -f "$other" ] && command -v diffoscope >/dev/null; then diffoscope "$deb" "$other" >&2 || true; fi
      status=1
    fi
  done
  mkdir -p dist
  cp "$work"/out-a/*.deb dist/
  exit $status
fi

[ $# -eq 0 ] || { echo "usage: $0 [--check-reproducible]" >&2; exit 2; }
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(commit_time "$root")}
build_deb "$root" "$root/dist"
ls -l dist/*.deb
