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
# CLAP module). Each target's run grows a copy of its corpus in a folder under
# /tmp, removed when the script ends, also by a signal; its log and any input
# that crashed it (crash-<hash>) are kept, in build/fuzz/findings/<target>.log
# and build/fuzz/findings/<target>/, both replaced when that target's run
# starts. Rerun a crash with:
#   build/fuzz/bin/fuzz_<target> build/fuzz/findings/<target>/crash-<hash>
set -uo pipefail
cd "$(dirname "$0")/.."

work=
trap '[ -z "$work" ] || rm -rf "$work"' EXIT  # bash runs it also when a signal ends it

jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-60}
failures=()

step() { echo; echo "== $*"; }
counted() { if [ "$1" -eq 1 ]; then echo "$1 $2"; else echo "$1 ${3:-$2s}"; fi; }  # counted N thing [things]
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
    kept=build/fuzz/findings/$target
    rm -rf "$kept" "$kept.log"
    mkdir -p "$work/$target/corpus" "$kept"
    cp fuzz/corpus/$target/* "$work/$target/corpus/"
    log=$kept.log
    build/fuzz/bin/fuzz_$target -max_total_time="$fuzz_seconds" -print_final_stats=1 \
      -artifact_prefix="$kept/" "$work/$target/corpus" >"$log" 2>&1
    status=$?
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    findings=$(find "$kept" -type f | wc -l)
    echo "$target: $(counted "${executions:-0}" execution), $(counted "$findings" finding) (exit $status)"
    if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ] || [ -z "$executions" ]; then
      grep -E 'ERROR|invariant broken|runtime error|SUMMARY' "$log" | head -20
      find "$kept" -type f | sed 's/^/  finding: /'
      echo "  log: $log"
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
