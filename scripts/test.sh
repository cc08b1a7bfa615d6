#!/usr/bin/env bash
# Runs every test of every build that scripts/build.sh made: the native build
# directly, the Windows builds under wine; then the hardening run.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEDEBUG=${WINEDEBUG:--all}
status=0
for dir in build/linux build/win32 build/win64; do
  [ -f "$dir/CTestTestfile.cmake" ] || continue
  echo "== tests: $dir"
  ctest --test-dir "$dir" --output-on-failure -j "${JOBS:-$(nproc)}" || status=1
done
# Sanitizers, the concurrency tests under ThreadSanitizer, and a bounded fuzz run.
echo "== hardening"
bash scripts/hardening.sh || status=1
exit $status
