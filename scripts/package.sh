#!/usr/bin/env bash
# Builds the release packages into dist/, each from a tree of its own without
# the tests and benchmarks (build/package/linux, win32, win64):
#   tarnwick_<version>_amd64.deb       the Debian package
#   tarnwick-<version>-win32.zip       32-bit Windows: tool, plug-ins, README
#   tarnwick-<version>-win64.zip       and licence, per architecture
#   tarnwick-<version>-setup.exe       the Windows installer (both architectures)
#
#   --check-reproducible   instead, builds them twice from the committed state
#                          (HEAD), each in a fresh clone, at paths of different
#                          length, under different umask and time zone; fails
#                          unless each pair is the same bytes, and puts the
#                          first build's into dist/
#   --linux-only           only the Debian package (with or without the check)
#   --installer-from-builds FOLDER
#                          only the installer, into FOLDER, from the trees
#                          scripts/build.sh made (build/win32, build/win64),
#                          for the installer's test
#
# The build is made reproducible by SOURCE_DATE_EPOCH (the commit's time, for
# every date in the packages), source and build paths mapped out of the
# binaries, no RPATH, no time stamps in the Windows binaries' headers, and
# archives of sorted files with fixed owners, permissions and dates. The
# builder's umask would still reach the modes of the folders and archive
# members CPack makes, so packages are built under umask 022, as
# dpkg-buildpackage does.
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

# cache_value <tree> <name>: a variable of that tree's CMake cache.
cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }

# The moduleinfo.json of a native tree's VST3 bundle, which the Windows
# trees cannot write themselves and install from there.
moduleinfo_of() { echo "$(cache_value "$1" TARNWICK_VST3_BUNDLE)/Contents/Resources/moduleinfo.json"; }

# build_windows <source folder> <win32|win64>: that architecture's package
# tree, build/package/<architecture>, built.
build_windows() {
  local src=$1 arch=$2 tree=$1/build/package/$2 toolchain
  case $arch in
    win32) toolchain=$src/cmake/toolchains/mingw-i686.cmake ;;
    win64) toolchain=$src/cmake/toolchains/mingw-x86_64.cmake ;;
  esac
  [ -n "${SOURCE_DATE_EPOCH:-}" ] || die "SOURCE_DATE_EPOCH is not set"
  local moduleinfo
  moduleinfo=$(moduleinfo_of "$src/build/package/linux")
  [ -f "$moduleinfo" ] || die "no $moduleinfo (the Linux package tree writes it)"
  rm -rf "$tree"
  mkdir -p "$tree"
  local log=$tree/package.log
  umask 022
  # Through the environment, so that the toolchain's own flags (static
  # runtime, 32-bit stack alignment) are kept beside them.
  if ! { CFLAGS="-ffile-prefix-map=$src=. -ffile-prefix-map=$tree=." \
         CXXFLAGS="-ffile-prefix-map=$src=. -ffile-prefix-map=$tree=." \
         LDFLAGS="-Wl,--no-insert-timestamp" \
         cmake -S "$src" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
           -DTARNWICK_BUILD_TESTS=OFF -DTARNWICK_BUILD_BENCH=OFF \
           -DTARNWICK_VST3_MODULEINFO="$moduleinfo" &&
         cmake --build "$tree" -j "$jobs"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    die "building the $arch tree in $src failed (the whole log: $log)"
  fi
}

# stage_windows <tree> <folder>: the tree's install, stripped, in folder, with
# the dates and modes the zip keeps fixed.
stage_windows() {
  local tree=$1 stage=$2
  rm -rf "$stage"
  cmake --install "$tree" --prefix "$stage" --strip >/dev/null ||
    die "installing $tree into $stage failed"
  find "$stage" -type d -exec chmod 0755 {} +
  find "$stage" -type f -exec chmod 0644 {} +
  find "$stage" -type f -name '*.exe' -exec chmod 0755 {} +
  find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# zip_folder <folder> <zip>: the folder, under its own name, as a zip of
# sorted entries, local dates taken in UTC and no extra fields.
zip_folder() {
  local parent name
  parent=$(dirname "$1")
  name=$(basename "$1")
  rm -f "$2"
  (cd "$parent" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D -@ "$2") ||
    die "zipping $1 failed"
}

# make_installer <win32 tree> <win64 tree> <win32 install> <win64 install> <installer>
# (makensis's log is kept in the win32 tree, out of the packages' folder)
make_installer() {
  local log=$1/makensis.log
  if ! makensis -V2 -NOCD -DTREE32="$1" -DTREE64="$2" -DSTAGE32="$3" -DSTAGE64="$4" \
         -DOUTFILE="$5" "$root/packaging/windows/tarnwick.nsi" >"$log" 2>&1; then
    cat "$log" >&2
    die "makensis failed (the whole log: $log)"
  fi
}

# build_all <source folder> <output folder> [linux]: every package of that
# checkout, or only the Debian one.
build_all() {
  local src=$1 out=$2
  build_deb "$src" "$out"
  [ "${3:-}" != linux ] || return 0
  command -v makensis >/dev/null || die "makensis is not installed (scripts/install-deps.sh installs nsis)"
  local arch stage version
  version=$(cache_value "$src/build/package/linux" CMAKE_PROJECT_VERSION)
  for arch in win32 win64; do
    build_windows "$src" "$arch"
    stage=$src/build/package/stage-$arch/tarnwick-$version-$arch
    stage_windows "$src/build/package/$arch" "$stage"
    zip_folder "$stage" "$out/tarnwick-$version-$arch.zip"
  done
  make_installer "$src/build/package/win32" "$src/build/package/win64" \
    "$src/build/package/stage-win32/tarnwick-$version-win32" \
    "$src/build/package/stage-win64/tarnwick-$version-win64" \
    "$out/tarnwick-$version-setup.exe"
}

commit_time() { git -C "$1" log -1 --format=%ct; }

check=0 only=
while [ $# -gt 0 ]; do
  case $1 in
    --check-reproducible) check=1 ;;
    --linux-only) only=linux ;;
    --installer-from-builds)
      [ $# -ge 2 ] || die "--installer-from-builds takes a folder"
      out=$(realpath -m "$2")
      mkdir -p "$out"
      export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(commit_time "$root")}
      for arch in win32 win64; do
        [ -f "build/$arch/CMakeCache.txt" ] || die "no build/$arch (scripts/build.sh makes it)"
        stage_windows "build/$arch" "$out/stage-$arch"
      done
      make_installer "$root/build/win32" "$root/build/win64" "$out/stage-win32" "$out/stage-win64" \
        "$out/tarnwick-$(cache_value build/win64 CMAKE_PROJECT_VERSION)-setup.exe"
      ls -l "$out"/*.exe
      exit ;;
    *) echo "usage: $0 [--check-reproducible] [--linux-only] | --installer-from-builds FOLDER" >&2; exit 2 ;;
  esac
  shift
done

if [ "$check" = 1 ]; then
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
  (umask 022 && TZ=UTC build_all "$first" "$work/out-a" "$only")
  echo "package: building in $second (umask 077, TZ Pacific/Kiritimati)"
  (umask 077 && TZ=Pacific/Kiritimati build_all "$second" "$work/out-b" "$only")
  status=0
  for artifact in "$work"/out-a/*; do
    name=$(basename "$artifact")
    other=$work/out-b/$name
    if [ -f "$other" ] && cmp -s "$artifact" "$other"; then
      echo "reproducible: $name ($(stat -c %s "$artifact") bytes, sha256 $(sha256sum "$artifact" | cut -c1-64))"
    else
      echo "NOT reproducible: $name" >&2
      if [ -f "$other" ] && command -v diffoscope >/dev/null; then diffoscope "$artifact" "$other" >&2 || true; fi
      status=1
    fi
  done
  mkdir -p dist
  cp "$work"/out-a/* dist/
  exit $status
fi

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(commit_time "$root")}
build_all "$root" "$root/dist" "$only"
ls -l dist/
