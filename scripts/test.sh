#!/usr/bin/env bash
# Runs every test of every build that scripts/build.sh made: the native build
# directly, the Windows builds under wine; then the hardening run.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEDEBUG=${WINEDEBUG:--all}

# The first wine program of a session starts the wine server and the prefix's
# helper programs (services, device drivers, the desktop), which inherit that
# program's standard output and live as long as the server does. Started by a
# test, they hold its output open, and ctest waits for that test until the last
# wine test of the run is over. So they are started here, holding no test's
# output, in a server that stays up until the Windows tests are done.
start_wine() {
  command -v wineserver >/dev/null || return 0
  # Fails when a server already runs for this prefix; that one is left alone.
  if [ "$started_wine" = 0 ] && wineserver -p </dev/null >/dev/null 2>&1; then
    started_wine=1
    trap stop_wine EXIT
  fi
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

started_wine=0
stop_wine() {
  if [ "$started_wine" = 1 ]; then wineserver -k 2>/dev/null || true; started_wine=0; fi
}

# Under CI every tree must be there: the tests that tie the Windows builds'
# output to the Linux build's (digests taken from it) check nothing for a
# tree that is not run.
under_ci() { case "${CI:-}" in ""|false|0) return 1 ;; esac; }

status=0
for dir in build/linux build/win32 build/win64; do
  if [ ! -f "$dir/CTestTestfile.cmake" ]; then
    if under_ci; then echo "== tests: $dir is missing (scripts/build.sh builds it)" >&2; status=1; fi
    continue
  fi
  [ "$dir" = build/linux ] || start_wine
  echo "== tests: $dir"
  ctest --test-dir "$dir" --output-on-failure -j "${JOBS:-$(nproc)}" || status=1
done
stop_wine
# The Debian package: built twice from fresh clones to show it is reproducible,
# then checked as a user's machine would meet it. (The full check, the
# Windows packages' included, is scripts/package.sh --check-reproducible.)
if command -v dpkg-deb >/dev/null && [ -f build/linux/CTestTestfile.cmake ]; then
  echo "== package"
  { bash scripts/package.sh --check-reproducible --linux-only && bash tests/package/deb_test.sh; } || status=1
fi
# The Windows installer, made from the Windows trees above, installed and
# uninstalled under wine in prefixes of its own.
if command -v makensis >/dev/null && command -v wine >/dev/null &&
   [ -f build/win32/CTestTestfile.cmake ] && [ -f build/win64/CTestTestfile.cmake ]; then
  echo "== Windows installer"
  rm -rf build/package/installer-test
  { bash scripts/package.sh --installer-from-builds build/package/installer-test >/dev/null &&
    bash tests/package/windows_installer_test.sh build/package/installer-test/tarnwick-*-setup.exe; } || status=1
fi
# Sanitizers, the concurrency tests under ThreadSanitizer, and a bounded fuzz run.
echo "== hardening"
bash scripts/hardening.sh || status=1
exit $status
