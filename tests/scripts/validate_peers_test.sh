#!/usr/bin/env bash
# scripts/validate-peers.sh as a new user runs it: on a machine without `bc`
# (a stand-in on the PATH answers as a missing command does), over our own
# plug-in, which passes, and a shared object that exports no entry point,
# which is no plug-in and is skipped, counted apart.
#   validate_peers_test.sh SOURCE_DIR TOOL PLUGIN NOT_A_PLUGIN
set -u
src=$1 tool=$2 plugin=$3 library=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir "$work/bin"
printf '#!/bin/sh\necho "bc: command not found" >&2\nexit 127\n' >"$work/bin/bc"
chmod +x "$work/bin/bc"

# run NAME ARGS...: the script's output in $work/NAME.out and .err, its status in $status.
run() {
  local name=$1
  shift
  status=0
  PATH="$work/bin:$PATH" TARNWICK=$tool bash "$src/scripts/validate-peers.sh" --quick "$@" \
    >"$work/$name.out" 2>"$work/$name.err" || status=$?
  echo "--- validate-peers.sh --quick $* (status $status)"
  cat "$work/$name.out" "$work/$name.err"
}
# line NAME VERDICT MODULE: the module's line, if it has that verdict.
line() { awk -v v="$2" -v m="$3" '$1 == v && $2 == m' "$work/$1.out"; }

run two -j 2 -o "$work/reports" "$plugin" "$library"
[ "$status" -eq 0 ] || fail "exit status $status"
[ ! -s "$work/two.err" ] || fail "it wrote to standard error: $(head -n 1 "$work/two.err")"
line two PASS "$plugin" | grep -qE ' [0-9]+ passed, 0 failed, 0 skipped +[0-9]+\.[0-9] s \(status 0\)$' ||
  fail "no PASS line with its time for $plugin"
[ -n "$(line two NOT-A-PLUGIN "$library")" ] || fail "$library is not skipped as no plug-in"
grep -qE '^checks over all modules validated: [1-9][0-9]* passed, 0 failed, 0 skipped$' "$work/two.out" ||
  fail "no count of the checks over all modules"
grep -qE '^2 modules in [0-9]+ s on 2 workers: 1 PASS, 0 FAIL, 1 NOT-A-PLUGIN, 0 HANG, 0 CRASH, 0 NO-SUMMARY, 0 UNREASONED-SKIP$' \
  "$work/two.out" || fail "the summary does not count 1 PASS and 1 NOT-A-PLUGIN apart"

# One module on one worker, into the same folder: the counts are singular,
# and the reports of the run before are not counted again.
run one -j 1 -o "$work/reports" "$plugin"
[ "$status" -eq 0 ] || fail "exit status $status"
grep -q '^Validating 1 module on 1 worker ' "$work/one.out" || fail "not \"Validating 1 module on 1 worker\""
grep -qE '^1 module in [0-9]+ s on 1 worker: 1 PASS, 0 FAIL, 0 NOT-A-PLUGIN,' "$work/one.out" ||
  fail "the summary of one module is not \"1 module ... 1 PASS, 0 FAIL, 0 NOT-A-PLUGIN\""
echo "PASS"
