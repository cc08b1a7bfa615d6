#!/usr/bin/env bash
# Runs the bundle in a real-time LV2 host: jalv (console) on a private JACK
# server with the dummy driver, so no sound card is needed. Checks that the
# plug-in is instantiated with the controls given on the command line, that
# its ports appear in the JACK graph while it runs, that a control set from
# the console takes, and that jalv exits cleanly.
#   jalv_runs.sh JACKD JALV JACK_LSP BUNDLE_DIR
# Exits 77 (skipped) when one of the programs is missing.
set -u
jackd=$1 jalv=$2 jack_lsp=$3 bundle=$4

for program in "$jackd" "$jalv" "$jack_lsp"; do
  if [ -z "$program" ] || [ ! -x "$program" ]; then
    echo "SKIP: jackd, jalv or jack_lsp missing (packages jackd2, jalv)"
    exit 77
  fi
done

fail() { echo "FAIL: $*"; exit 1; }

# The plug-in's URI as the bundle's manifest gives it.
uri=$(sed -n 's/^<\([^>]*\)>$/\1/p' "$bundle/manifest.ttl" | head -n 1)
[ -n "$uri" ] || fail "no plug-in URI in $bundle/manifest.ttl"

work=$(mktemp -d)
export LV2_PATH=$(dirname "$bundle")
export JACK_DEFAULT_SERVER=tarnwick_lv2_$$
export JACK_NO_START_SERVER=1  # no client may start a server of its own
"$jackd" --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 \
  >"$work/jackd.log" 2>&1 </dev/null &
jackd_pid=$!
trap 'kill "$jackd_pid" 2>/dev/null; wait "$jackd_pid" 2>/dev/null; rm -rf "$work"' EXIT

wait_for() {  # wait_for PATTERN: until jack_lsp lists a port matching it, 10 s at most
  for _ in $(seq 50); do
    "$jack_lsp" 2>/dev/null | grep -q "$1" && return 0
    sleep 0.2
  done
  return 1
}
wait_for '^system:playback_1$' || { cat "$work/jackd.log"; fail "the JACK server did not start"; }

# The console's commands come on standard input; its end makes jalv quit.
{
  wait_for '^Tarnwick:out_right$' && "$jack_lsp" >"$work/ports.txt" 2>&1
  echo "set hell 0.9"
  echo "controls"
  sleep 1
} | timeout 30 "$jalv" -c hell=0.8 -c h_meat=0.3 "$uri" >"$work/jalv.txt" 2>&1
status=$?
cat "$work/jalv.txt"

[ "$status" -eq 0 ] || fail "jalv exited with $status"
grep -q "^Plugin: *$uri\$" "$work/jalv.txt" || fail "jalv did not load $uri"
! grep -qi 'error\|fail\|warn' "$work/jalv.txt" || fail "jalv reported a problem"
for port in in_left in_right out_left out_right; do
  grep -q "^Tarnwick:$port\$" "$work/ports.txt" || fail "no JACK port Tarnwick:$port while running"
done
grep -q '^h_meat = 0.300000$' "$work/jalv.txt" || fail "h_meat was not set from the command line"
grep -q '> hell = 0.900000$' "$work/jalv.txt" || fail "hell was not set from the console"
echo "jalv ran $uri"
