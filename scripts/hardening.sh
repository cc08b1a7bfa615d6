#!/usr/bin/env bash
# The hardening run: the whole test suite under AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer; the concurrency tests under
# ThreadSanitizer; and each libFuzzer target for a bounded time from its
# committed seed corpus. Prints each fuzz target's executions and findings and
# exits non-zero if anything fails.
#
#   FUZZ_SECONDS   time per fuzz target (default 60)
#   JOBS           parallel build and test jobs (default: the number of cores)
#
# A long run of one target (see fuzz/README.md), e.g. for an hour:
#   cmake --preset fuzz && cmake --build --preset fuzz
#   mkdir -p /tmp/corpus && cp fuzz/corpus/process/* /tmp/corpus/
#   build/fuzz/bin/fuzz_process -max_total_time=3600 -print_final_stats=1 /tmp/corpus
# Targets: fuzz_state_restore, fuzz_dispatcher, fuzz_process (the VST 2.4
# module), fuzz_vst3_state, fuzz_vst3_queues (the VST3 module), fuzz_clap (the
# CLAP module). A crash leaves
# its input as crash-<hash>; rerun it with: build/fuzz/bin/fuzz_<target> crash-<hash>
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-60}
failures=()

step() { echo; echo "== $*"; }
run() {  # run <what> <command...>: records a failure instead of stopping
  local what=$1
  shift
  if ! "$@"; then
    failures+=("$what")
    return 1
  fi
}

for preset in asan tsan; do
  step "$preset: configure and build"
  run "$preset build" cmake --preset "$preset" >/dev/null &&
    run "$preset build" cmake --build --preset "$preset" -j "$jobs" -- -k 0 >/dev/null &&
    { step "$preset: tests"; run "$preset tests" ctest --preset "$preset" -j "$jobs"; }
done

step "fuzz: configure and build"
if run "fuzz build" cmake --preset fuzz >/dev/null &&
   run "fuzz build" cmake --build --preset fuzz -j "$jobs" >/dev/null; then
  work=$(mktemp -d /tmp/tarnwick-fuzz.XXXXXX)
  for target in state_restore dispatcher process vst3_state vst3_queues clap; do
    step "fuzz: $target for ${fuzz_seconds} s"
    mkdir -p "$work/$target/corpus" "$work/$target/findings"
    cp fuzz/corpus/$target/* "$work/$target/corpus/"
    log=$work/$target/log
    build/fuzz/bin/fuzz_$target -max_total_time="$fuzz_seconds" -print_final_stats=1 \
      -artifact_prefix="$work/$target/findings/" "$work/$target/corpus" >"$log" 2>&1
    status=$?
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    findings=$(find "$work/$target/findings" -type f | wc -l)
    echo "$target: ${executions:-0} executions, $findings findings (exit $status)"
    if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ] || [ -z "$executions" ]; then
      grep -E 'ERROR|invariant broken|runtime error|SUMMARY' "$log" | head -20
      find "$work/$target/findings" -type f | sed 's/^/  finding: /'
      failures+=("fuzz $target")
    fi
  done
fi

echo
if [ ${#failures[@]} -ne 0 ]; then
  echo "hardening: FAILED: ${failures[*]}"
  exit 1
fi
echo "hardening: all passed"
