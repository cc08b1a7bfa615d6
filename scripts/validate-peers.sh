#!/usr/bin/env bash
# Runs `tarnwick validate` (every check, every rate and block size; not
# --quick) over every VST 2.4 module of Debian's lsp-plugins-vst and
# dpf-plugins-vst packages, on several workers, each module under a time
# limit. Prints one line per module, then the failures and skips counted by
# check and the skips' reasons. Each module's full report is kept in the
# output folder.
#
# Exits 1 if the validator itself went wrong on any module: it crashed, hung
# past the module's limit, printed no summary, or skipped a check without
# saying why. Failed checks are the plug-ins' findings and do not change the
# exit status.
#
#   scripts/validate-peers.sh [-j WORKERS] [-t MODULE_SECONDS] [-c CHECK_SECONDS]
#                             [-s SEED] [-o FOLDER] [--quick] [MODULE...]
#
#   -j  parallel modules (default 4)
#   -t  limit for one module's whole run (default 1800 s); past it, a hang
#   -c  the validator's limit for one check (default 120 s, its own default)
#   -s  seed for the validator's random choices (default 1, so runs repeat)
#   -o  folder for the reports (default: a new one under /tmp)
#   --quick  the validator's quick run
#   MODULE   modules to run instead of all the packages' modules
#
# TARNWICK names the tool (default build/linux/bin/tarnwick). The full run
# takes some minutes; it is not part of CI, which runs a few peers.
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

tool=${TARNWICK:-build/linux/bin/tarnwick}
[ -x "$tool" ] || { echo "validate-peers.sh: no tool at $tool (build first)" >&2; exit 2; }
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
if [ ${#modules[@]} -eq 0 ]; then
  mapfile -t modules < <(dpkg -L lsp-plugins-vst dpf-plugins-vst | grep '\.so$' | sort)
fi
[ ${#modules[@]} -gt 0 ] || { echo "validate-peers.sh: no modules (install the packages)" >&2; exit 2; }
if [ -z "$out" ]; then out=$(mktemp -d /tmp/tarnwick-peers.XXXXXX); fi
mkdir -p "$out"

# One module: its report in FOLDER/<n>.txt, its verdict line in FOLDER/<n>.line.
# The verdict: PASS or FAIL (the validator's), or the validator's own trouble:
# HANG (killed at the module's limit), CRASH (ended by a signal), NO-SUMMARY
# (ended without its summary line), UNREASONED-SKIP (a SKIP with no reason).
validate_one() {
  local n=$1 module=$2
  local report=$out/$n.txt start end status verdict summary
  start=$(date +%s.%N)
  set +e
  timeout -k 10 "$module_limit" "$tool" validate --seed "$seed" --timeout "$check_limit" \
    $quick --plugin "$module" >"$report" 2>"$out/$n.err" </dev/null
  status=$?
  set -e
  end=$(date +%s.%N)
  summary=$(grep -F "$module: " "$report" | grep -E ' checks, [0-9]+ passed, ' | tail -n 1 || true)
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then verdict=HANG
  elif [ "$status" -gt 128 ]; then verdict=CRASH
  elif [ -z "$summary" ]; then verdict=NO-SUMMARY
  elif grep -qE '^SKIP  [^:]*$' "$report"; then verdict=UNREASONED-SKIP
  elif [ "$status" -eq 0 ]; then verdict=PASS
  elif [ "$status" -eq 1 ]; then verdict=FAIL
  else verdict=NO-SUMMARY
  fi
  local counts
  counts=$(sed -nE 's/.*: ([0-9]+) checks, ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped.*/\2 passed, \3 failed, \4 skipped/p' <<<"$summary")
  printf '%-16s %-58s %-34s %7.1f s (status %d)\n' "$verdict" "$module" "${counts:-no summary}" \
    "$(echo "$end - $start" | bc)" "$status" >"$out/$n.line"
  cat "$out/$n.line"
}
export -f validate_one
export out tool seed check_limit module_limit quick

echo "Validating ${#modules[@]} modules on $workers workers (seed $seed, module limit ${module_limit} s," \
  "check limit ${check_limit} s${quick:+, quick}); reports in $out"
started=$(date +%s)
for i in "${!modules[@]}"; do printf '%03d\t%s\n' "$i" "${modules[$i]}"; done |
  xargs -P "$workers" -L 1 bash -c 'validate_one "$0" "$1"' >/dev/null
elapsed=$(( $(date +%s) - started ))

echo
echo "== modules"
cat "$out"/*.line
echo
echo "== failures and skips by check (modules)"
printf '%6s %6s  %s\n' FAIL SKIP check
cat "$out"/[0-9]*.txt | sed -nE 's/^(FAIL|SKIP)  ([^:]*)(: .*)?$/\1\t\2/p' |
  awk -F'\t' '{ k[$2] = 1; n[$1 "\t" $2]++ }
    END { for (c in k) printf "%6d %6d  %s\n", n["FAIL\t" c], n["SKIP\t" c], c }' | sort -k3
echo
echo "== reasons for skips (checks skipped, over all modules)"
cat "$out"/[0-9]*.txt | sed -nE 's/^SKIP  ([^:]*): (.*)$/\2/p' | sort | uniq -c | sort -rn
echo
declare -A verdicts=()
while read -r v _; do verdicts[$v]=$(( ${verdicts[$v]:-0} + 1 )); done < <(cat "$out"/*.line)
line="${#modules[@]} modules in ${elapsed} s on $workers workers:"
for v in PASS FAIL HANG CRASH NO-SUMMARY UNREASONED-SKIP; do line+=" ${verdicts[$v]:-0} $v,"; done
echo "${line%,}"
troubled=$(( ${verdicts[HANG]:-0} + ${verdicts[CRASH]:-0} + ${verdicts[NO-SUMMARY]:-0} + ${verdicts[UNREASONED-SKIP]:-0} ))
if [ "$troubled" -gt 0 ]; then
  echo "the validator went wrong on $troubled modules (HANG, CRASH, NO-SUMMARY, UNREASONED-SKIP above)"
  exit 1
fi
