#!/usr/bin/env bash
# Runs `tarnwick validate` (every check, every rate and block size; not
# --quick) over every VST 2.4 module of Debian's lsp-plugins-vst and
# dpf-plugins-vst packages, on several workers, each module under a time
# limit. Prints one line per module, then the failures and skips counted by
# check, the skips' reasons, the modules grouped by the checks they failed,
# and the checks passed, failed and skipped over all modules. Each module's
# full report is kept in the output folder. A shared object that exports
# neither VSTPluginMain nor main is no plug-in (LSP's shared library, which
# its plug-ins load) and is skipped, counted apart.
#
# Exits 1 if the validator itself went wrong on any module: it crashed, hung
# past the module's limit, printed no summary, or skipped a check without
# saying why; and if this script's own work on a module failed. Failed checks
# are the plug-ins' findings and do not change the exit status. Of Debian 12's
# packages no module passes every check: each crashes, aborts or writes past
# a buffer on some request of the validator's, or gives non-finite output.
#
#   scripts/validate-peers.sh [-j WORKERS] [-t MODULE_SECONDS] [-c CHECK_SECONDS]
#                             [-s SEED] [-o FOLDER] [--quick] [MODULE...]
#
#   -j  parallel modules (default 4)
#   -t  limit for one module's whole run (default 1800 s); past it, a hang
#   -c  the validator's limit for one check (default 120 s, its own default)
#   -s  seed for the validator's random choices (default 1, so runs repeat)
#   -o  folder for the reports (default: a new one under /tmp); the reports
#       an earlier run left there are replaced
#   --quick  the validator's quick run
#   MODULE   modules to run instead of all the packages' modules
#
# TARNWICK names the tool (default build/linux/bin/tarnwick). The full run
# takes some minutes (four on three workers); it is not part of CI, which
# runs a few peers.
set -euo pipefail
cd "$(dirname "$0")/.."

workers=4
module_limit=1800
check_limit=120
seed=1
out=
quick=
modules=()
while [ $# -gt 0 ]; do
  case $1 in
    -j) workers=$2; shift 2 ;;
    -t) module_limit=$2; shift 2 ;;
    -c) check_limit=$2; shift 2 ;;
    -s) seed=$2; shift 2 ;;
    -o) out=$2; shift 2 ;;
    --quick) quick=--quick; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "validate-peers.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) modules+=("$1"); shift ;;
  esac
done

command -v nm >/dev/null || { echo "validate-peers.sh: needs nm (Debian's binutils)" >&2; exit 2; }
tool=${TARNWICK:-build/linux/bin/tarnwick}
[ -x "$tool" ] || { echo "validate-peers.sh: no tool at $tool (build first)" >&2; exit 2; }
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
if [ ${#modules[@]} -eq 0 ]; then
  mapfile -t modules < <(dpkg -L lsp-plugins-vst dpf-plugins-vst | grep '\.so$' | sort)
fi
[ ${#modules[@]} -gt 0 ] || { echo "validate-peers.sh: no modules (install the packages)" >&2; exit 2; }
if [ -z "$out" ]; then out=$(mktemp -d /tmp/tarnwick-peers.XXXXXX); fi
mkdir -p "$out"
# A folder used before: its old reports would be counted with the new ones.
rm -f "$out"/[0-9][0-9][0-9].txt "$out"/[0-9][0-9][0-9].err "$out"/[0-9][0-9][0-9].line

# counted N THING [THINGS]: "1 module", "2 modules".
counted() { if [ "$1" -eq 1 ]; then echo "$1 $2"; else echo "$1 ${3:-$2s}"; fi; }

# The wall clock in microseconds, from bash itself (whatever the locale's
# decimal mark).
microseconds() { echo "${EPOCHREALTIME//[.,]/}"; }

# Whether a shared object exports a VST 2.4 entry point.
exports_entry_point() {
  nm -D --defined-only "$1" 2>/dev/null | awk '$3 == "VSTPluginMain" || $3 == "main" { found = 1 } END { exit !found }'
}

# One module: its report in FOLDER/<n>.txt, its verdict line in FOLDER/<n>.line.
# The verdict: PASS or FAIL (the validator's), NOT-A-PLUGIN (skipped: no entry
# point), or the validator's own trouble: HANG (killed at the module's limit),
# CRASH (ended by a signal), NO-SUMMARY (ended without its summary line),
# UNREASONED-SKIP (a SKIP with no reason).
validate_one() {
  set -euo pipefail
  local n=$1 module=$2
  local report=$out/$n.txt start elapsed status verdict summary counts
  if ! exports_entry_point "$module"; then
    printf '%-16s %-58s %s\n' NOT-A-PLUGIN "$module" "skipped: exports neither VSTPluginMain nor main" \
      >"$out/$n.line"
    cat "$out/$n.line"
    return
  fi
  start=$(microseconds)
  status=0
  timeout -k 10 "$module_limit" "$tool" validate --seed "$seed" --timeout "$check_limit" \
    $quick --plugin "$module" >"$report" 2>"$out/$n.err" </dev/null || status=$?
  elapsed=$(( $(microseconds) - start ))
  summary=$(grep -F "$module: " "$report" | grep -E ' checks?, [0-9]+ passed, ' | tail -n 1 || true)
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then verdict=HANG
  elif [ "$status" -gt 128 ]; then verdict=CRASH
  elif [ -z "$summary" ]; then verdict=NO-SUMMARY
  elif grep -qE '^SKIP  [^:]*$' "$report"; then verdict=UNREASONED-SKIP
  elif [ "$status" -eq 0 ]; then verdict=PASS
  elif [ "$status" -eq 1 ]; then verdict=FAIL
  else verdict=NO-SUMMARY
  fi
  counts=$(sed -nE 's/.*: ([0-9]+) checks?, ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped.*/\2 passed, \3 failed, \4 skipped/p' <<<"$summary")
  printf '%-16s %-58s %-34s %5d.%d s (status %d)\n' "$verdict" "$module" "${counts:-no summary}" \
    $(( elapsed / 1000000 )) $(( elapsed / 100000 % 10 )) "$status" >"$out/$n.line"
  cat "$out/$n.line"
}
export -f counted microseconds exports_entry_point validate_one
export out tool seed check_limit module_limit quick

echo "Validating $(counted ${#modules[@]} module) on $(counted "$workers" worker) (seed $seed," \
  "module limit ${module_limit} s, check limit ${check_limit} s${quick:+, quick}); reports in $out"
started=$(date +%s)
worker_status=0
for i in "${!modules[@]}"; do printf '%03d\t%s\n' "$i" "${modules[$i]}"; done |
  xargs -P "$workers" -L 1 bash -c 'validate_one "$0" "$1"' >/dev/null || worker_status=$?
elapsed=$(( $(date +%s) - started ))

shopt -s nullglob
lines=("$out"/[0-9]*.line)
reports=("$out"/[0-9]*.txt)
echo
echo "== modules"
cat "${lines[@]}" /dev/null
echo
echo "== failures and skips by check (modules)"
printf '%6s %6s  %s\n' FAIL SKIP check
cat "${reports[@]}" /dev/null | sed -nE 's/^(FAIL|SKIP)  ([^:]*)(: .*)?$/\1\t\2/p' |
  awk -F'\t' '{ k[$2] = 1; n[$1 "\t" $2]++ }
    END { for (c in k) printf "%6d %6d  %s\n", n["FAIL\t" c], n["SKIP\t" c], c }' | sort -k3
echo
echo "== reasons for skips (checks skipped, over all modules)"
cat "${reports[@]}" /dev/null | sed -nE 's/^SKIP  ([^:]*): (.*)$/\2/p' | sort | uniq -c | sort -rn
echo
echo "== modules by the checks they failed"
for report in "${reports[@]}"; do
  sed -nE 's/^FAIL  ([^:]*)(: .*)?$/\1/p' "$report" | paste -sd ';' - | sed 's/;/; /g'
done | awk NF | sort | uniq -c | sort -k1,1rn -k2
echo
declare -A verdicts=()
while read -r v _; do verdicts[$v]=$(( ${verdicts[$v]:-0} + 1 )); done < <(cat "${lines[@]}" /dev/null)
checks=$(cat "${reports[@]}" /dev/null |
  awk '/^PASS  / { p++ } /^FAIL  / { f++ } /^SKIP  / { s++ } END { print p + 0, f + 0, s + 0 }')
read -r checks_passed checks_failed checks_skipped <<<"$checks"
echo "checks over all modules validated: $checks_passed passed, $checks_failed failed, $checks_skipped skipped"
line="$(counted ${#modules[@]} module) in ${elapsed} s on $(counted "$workers" worker):"
for v in PASS FAIL NOT-A-PLUGIN HANG CRASH NO-SUMMARY UNREASONED-SKIP; do line+=" ${verdicts[$v]:-0} $v,"; done
echo "${line%,}"
if [ "${verdicts[PASS]:-0}" -eq 0 ] && [ "${verdicts[FAIL]:-0}" -gt 0 ]; then
  echo "no module passed: each failed at least one check (grouped above); a FAIL is the validator's finding" \
    "about that plug-in, and its report in $out says what the plug-in did"
fi
status=0
troubled=$(( ${verdicts[HANG]:-0} + ${verdicts[CRASH]:-0} + ${verdicts[NO-SUMMARY]:-0} + ${verdicts[UNREASONED-SKIP]:-0} ))
if [ "$troubled" -gt 0 ]; then
  echo "the validator went wrong on $(counted "$troubled" module) (HANG, CRASH, NO-SUMMARY, UNREASONED-SKIP above)"
  status=1
fi
if [ "$worker_status" -ne 0 ] || [ ${#lines[@]} -ne ${#modules[@]} ]; then
  echo "validate-peers.sh: its own work went wrong (workers' status $worker_status, messages above;" \
    "$(counted $(( ${#modules[@]} - ${#lines[@]} )) module) without a verdict)" >&2
  status=1
fi
exit "$status"
