#!/usr/bin/env bash
# hardening.sh's fuzz step leaves nothing in the temporary folder, whether it
# ends by itself or by a signal, and keeps what a crash left. It runs in a copy
# of the project's layout whose build tools and fuzz targets are stand-ins: a
# fuzz target notes the corpus folder it was given and, for one target, leaves
# a crash input; another, asked to, runs until the test has sent the signal.
#   hardening_cleanup_test.sh SOURCE_DIR
set -u
src=$1

work=$(mktemp -d)
fail() { echo "FAIL: $*"; exit 1; }
corpora=$work/corpora
# The folders the runs were given, removed whatever the outcome (a script that
# leaves them is the fault this test finds).
cleanup() {
  if [ -f "$corpora" ]; then
    while read -r corpus; do
      case $corpus in /*/*/corpus) rm -rf "$(dirname "$(dirname "$corpus")")" ;; esac
    done <"$corpora"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

repo=$work/repo
targets="state_restore dispatcher process vst3_state vst3_queues clap"
mkdir -p "$repo/scripts" "$repo/build/fuzz/bin" "$work/bin"
cp "$src/scripts/hardening.sh" "$repo/scripts/"
for tool in cmake ctest; do printf "#!/bin/sh\nexit 0\n" >"$work/bin/$tool"; chmod +x "$work/bin/$tool"; done
for target in $targets; do
  mkdir -p "$repo/fuzz/corpus/$target"
  echo seed >"$repo/fuzz/corpus/$target/seed"
  cat >"$repo/build/fuzz/bin/fuzz_$target" <<'STUB'
#!/usr/bin/env bash
for arg in "$@"; do
  case $arg in
    -artifact_prefix=*) prefix=${arg#*=} ;;
    -*) ;;
    *) corpus=$arg ;;
  esac
done
echo "$corpus" >>"$STUB_CORPORA"
head -c 100000 /dev/zero >"$corpus/grown"
echo "stat::number_of_executed_units: 7"
case $0 in
  */fuzz_dispatcher) echo "ERROR: a stand-in crash"; echo crash >"${prefix}crash-0123"; exit 1 ;;
  */fuzz_process)  # with STUB_SLOW, runs until the test says go (at most 10 s)
    if [ -n "${STUB_SLOW:-}" ]; then
      for _ in $(seq 200); do [ ! -e "$STUB_CORPORA.go" ] || break; sleep 0.05; done
    fi ;;
esac
STUB
  chmod +x "$repo/build/fuzz/bin/fuzz_$target"
done
export PATH="$work/bin:$PATH" STUB_CORPORA=$corpora FUZZ_SECONDS=1 JOBS=1

# left_behind: the corpus folders given to the stand-ins that still exist.
left_behind() {
  while read -r corpus; do [ ! -e "$corpus" ] || echo "$corpus"; done <"$corpora"
}

# A whole run: the stand-in crash fails it, and its input is kept.
status=0
bash "$repo/scripts/hardening.sh" >"$work/run.out" 2>&1 || status=$?
cat "$work/run.out"
[ "$status" -eq 1 ] || fail "exit status $status after a crash, not 1"
[ "$(wc -l <"$corpora")" -eq 6 ] || fail "not every fuzz target ran"
[ -z "$(left_behind)" ] || fail "the fuzz run left $(left_behind | head -n 1)"
finding=$(sed -n 's/^  finding: //p' "$work/run.out")
[ -n "$finding" ] || fail "no finding named"
case $finding in /*) ;; *) finding=$repo/$finding ;; esac
[ -f "$finding" ] || fail "the finding $finding is gone"
grep -q '^dispatcher: 7 executions, 1 finding (exit 1)$' "$work/run.out" || fail "no \"1 finding\" line"

# A run ended by SIGTERM while a fuzz target runs.
: >"$corpora"
STUB_SLOW=1 bash "$repo/scripts/hardening.sh" >"$work/term.out" 2>&1 &
script=$!
for _ in $(seq 200); do
  grep -q /process/ "$corpora" && break
  sleep 0.05
done
grep -q /process/ "$corpora" || fail "the process target never started"
kill -TERM "$script"
touch "$corpora.go"
status=0
wait "$script" || status=$?
[ "$status" -eq 143 ] || fail "exit status $status after SIGTERM, not 143"
[ -z "$(left_behind)" ] || fail "the run ended by SIGTERM left $(left_behind | head -n 1)"
echo "PASS"
