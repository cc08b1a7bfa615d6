#!/usr/bin/env bash
# A manifest rendered in 4 shards by a real engine renders every job exactly
# once, in the shard its number gives, into outputs equal byte for byte to one
# process's render of the whole manifest, and jobs-report finds it all done.
#   slurm:    scripts/slurm-array.sh as a 4-task array (sbatch --array=0-3
#             --wait) on a one-node cluster that this test starts: its own
#             munged, slurmctld and slurmd, every file in a temporary folder,
#             on loopback ports of their own, stopped by their process IDs
#   parallel: scripts/parallel-shards.sh, GNU parallel on this machine (-S :)
# Then the engine runs the manifest again with one output altered: that job
# alone is rendered again, the rest skipped as their journals show them done.
# Exits 77 (skipped) where the engine is not installed.
#   shards_test.sh slurm|parallel SOURCE_DIR TARNWICK
set -u
engine=$1 src=$2 tarnwick=$3
python=/usr/bin/python3
export TARNWICK=$tarnwick
# Nothing of a batch system this test may run under reaches the one it starts.
for name in $(compgen -e); do case $name in SLURM_* | SBATCH_*) unset "$name" ;; esac; done
shards=4

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
case $engine in
  slurm)
    for tool in munged slurmctld slurmd sbatch sinfo scancel; do
      command -v "$tool" >/dev/null ||
        skip "$tool is not installed (scripts/install-deps.sh installs slurm-wlm and munge)"
    done
    [ "$(id -u)" -eq 0 ] || skip "the one-node cluster's daemons run as root, and this test does not"
    ;;
  parallel)
    parallel --version 2>/dev/null | grep -q '^GNU parallel' ||
      skip "GNU parallel is not installed (scripts/install-deps.sh installs it)"
    ;;
  *) echo "usage: $0 slurm|parallel SOURCE_DIR TARNWICK" >&2; exit 2 ;;
esac

work=$(mktemp -d)
cluster=$work/cluster
daemons=()  # the daemons' process IDs, last started first
engine_run=  # the process ID of the engine's run, while it runs
cleanup() {
  local pid
  if [ -n "$engine_run" ]; then
    # the array's job, by the number sbatch printed when it took it
    if [ -s "$cluster/sbatch.out" ]; then timeout 5 scancel "$(head -n 1 "$cluster/sbatch.out")"; fi
    kill "$engine_run" 2>/dev/null
    wait "$engine_run" 2>/dev/null
  fi
  for pid in "${daemons[@]}"; do
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The fixture: 12 jobs over 4 short inputs, each with settings of its own,
# some with automation, a preset or a tail.
cd "$work" || exit 1
mkdir in
"$python" - <<'FIXTURE' || fail "the fixture could not be made"
import json, math, struct, wave

for n in range(4):
    with wave.open(f"in/take{n}.wav", "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(b"".join(
            struct.pack("<hh", int(12000 * math.sin(i * (0.02 + 0.01 * n))),
                        int(9000 * math.sin(i * 0.031 + n)))
            for i in range(4410)))
with open("jobs.jsonl", "w") as manifest:
    for job in range(12):
        line = {"in": f"in/take{job % 4}.wav", "out": f"take{job % 4}-{job}.wav",
                "set": {"hell": round(0.05 + 0.08 * job, 2), "h meat": round(1 - 0.07 * job, 2)}}
        if job % 3 == 0:
            line["automate"] = [f"swing={0.1 * (job % 5):.1f}@0.05s"]
        if job % 4 == 1:
            line["preset"] = "swing.fxp"
        if job == 7:
            line["tail"] = "0.02"
        manifest.write(json.dumps(line) + "\n")
FIXTURE
"$tarnwick" render in/take0.wav preset-take.wav --set swing=0.9 fizz=0.2 --save-preset swing.fxp \
  --quiet || fail "the fixture's preset could not be saved"
rm -f preset-take.wav

# An option for every job, with a space in it as it reaches each shard.
every_job=(--set "l meat=0.4")
"$tarnwick" render --manifest jobs.jsonl -o one -j 1 --quiet "${every_job[@]}" || fail "the one-process render failed"
[ "$(ls one | wc -l)" -eq 12 ] || fail "the one-process render made $(ls one | wc -l) files, not 12"

start_cluster() {
  mkdir -p "$cluster/state" "$cluster/spool"
  head -c 1024 /dev/urandom >"$cluster/munge.key" && chmod 600 "$cluster/munge.key"
  munged --foreground --force --socket="$cluster/munge.socket" --key-file="$cluster/munge.key" \
    --pid-file="$cluster/munge.pid" --log-file="$cluster/munge.log" \
    --seed-file="$cluster/munge.seed" 2>>"$cluster/munge.err" &
  daemons=("$!" "${daemons[@]}")
  local ports host
  ports=$("$python" -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))')
  host=$(hostname -s)
  # MinJobAge=0 keeps every ended job's record: sbatch --wait lengthens the
  # time between its asks only as far as MinJobAge leaves a record to find,
  # so it asks every 2 s (not 2 s, then 8 s, ...). The node has a CPU for
  # each task at least, so that the tasks run at once on 2 cores too
  # (config_overrides: slurmd takes the CPUs given, where it would otherwise
  # drain a node that has fewer).
  local cpus
  cpus=$(nproc)
  [ "$cpus" -ge "$shards" ] || cpus=$shards
  cat >"$cluster/slurm.conf" <<CONF
ClusterName=tarnwick-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=${ports% *}
SlurmdPort=${ports#* }
AuthType=auth/munge
AuthInfo=socket=$cluster/munge.socket
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool
SlurmctldPidFile=$cluster/slurmctld.pid
SlurmdPidFile=$cluster/slurmd.pid
SlurmctldLogFile=$cluster/slurmctld.log
SlurmdLogFile=$cluster/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SlurmUser=root
SlurmdUser=root
MpiDefault=none
MailProg=/bin/true
MinJobAge=0
SlurmdParameters=config_overrides
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=main Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF=$cluster/slurm.conf
  for _ in $(seq 100); do [ -S "$cluster/munge.socket" ] && break; sleep 0.1; done
  [ -S "$cluster/munge.socket" ] || { cat "$cluster/munge.err"; fail "munged did not start"; }
  slurmctld -D -f "$SLURM_CONF" 2>>"$cluster/slurmctld.err" &
  daemons=("$!" "${daemons[@]}")
  slurmd -D -f "$SLURM_CONF" 2>>"$cluster/slurmd.err" &
  daemons=("$!" "${daemons[@]}")
  local pid
  for _ in $(seq 150); do
    [ "$(sinfo -h -o %T 2>/dev/null)" = idle ] && return
    for pid in "${daemons[@]}"; do
      kill -0 "$pid" 2>/dev/null || { tail -n 20 "$cluster"/*.err; fail "a daemon of the cluster ended"; }
    done
    sleep 0.2
  done
  tail -n 20 "$cluster"/*.err
  fail "the one-node cluster's node did not come up idle in 30 s"
}

# run_shards: the engine renders the manifest in 4 shards into out/, each
# shard's journal there as the scripts put it by default (out/ is made by the
# first run), within
# 60 s. It runs in the background, as the shell runs a trap only once the
# command in the foreground has ended, and a wait ends at a signal.
run_shards() {
  local status=0
  case $engine in
    slurm)
      timeout 60 sbatch --array=0-$((shards - 1)) --wait --parsable --time=2 \
        --output="$cluster/task-%a.out" "$src/scripts/slurm-array.sh" \
        jobs.jsonl out -j 1 --quiet "${every_job[@]}" >"$cluster/sbatch.out" &
      ;;
    parallel)
      timeout 60 bash "$src/scripts/parallel-shards.sh" -P "$shards" "$shards" jobs.jsonl out \
        -j 1 --quiet "${every_job[@]}" &
      ;;
  esac
  engine_run=$!
  wait "$engine_run" || status=$?
  engine_run=
  if [ "$status" -ne 0 ]; then
    [ "$engine" = slurm ] && tail -n 20 "$cluster"/task-*.out
    fail "the $engine run ended with status $status"
  fi
}

# check_journals RENDERED: every job has exactly one line in the journals'
# newest run, in the journal of its shard; those numbered in RENDERED were
# rendered, with the SHA-256 of their output, and the rest skipped. The lines
# of the runs before are those in before/.
check_journals() {
  "$python" - "$shards" "$1" out/status-*.jsonl <<'CHECK' || fail "the journals do not show every job done once"
import hashlib, json, os, sys

shards, rendered = int(sys.argv[1]), {int(j) for j in sys.argv[2].split(",")}
seen = {}
for path in sys.argv[3:]:
    shard = int(path.rsplit("-", 1)[1].split(".")[0])
    before = "before/" + os.path.basename(path)
    earlier = len(open(before).readlines()) if os.path.exists(before) else 0
    for text in open(path).readlines()[earlier:]:
        line = json.loads(text)
        if "job" not in line:
            continue  # not a job's line
        job = line["job"]
        if job % shards != shard:
            sys.exit(f"job {job} was done by shard {shard}")
        if job in seen:
            sys.exit(f"job {job} has two lines, in {seen[job]} and {path}")
        seen[job] = path
        if line["result"] != "rendered":
            sys.exit(f"job {job}: {line['result']}: {line['error']}")
        if bool(line.get("skipped")) == (job in rendered):
            sys.exit(f"job {job} was {'skipped' if line.get('skipped') else 'rendered'}")
        digest = hashlib.sha256(open("out/" + os.path.basename(line["out"]), "rb").read()).hexdigest()
        if line["sha256"] != digest:
            sys.exit(f"job {job}: the journal's SHA-256 is not its output's")
missing = sorted(set(range(12)) - set(seen))
if missing:
    sys.exit(f"no line for jobs {missing}")
CHECK
}

check_outputs() {
  diff -r -x 'status-*.jsonl' one out || fail "the shards' outputs are not the one-process render's"
  local status=0
  "$tarnwick" jobs-report --manifest jobs.jsonl --json out/status-*.jsonl >report.json || status=$?
  [ "$status" -eq 0 ] || { cat report.json; fail "jobs-report ended with status $status"; }
  "$python" - <<'REPORT' || fail "jobs-report does not find every job done"
import json, sys

report = json.load(open("report.json"))
if report["done"] != list(range(12)) or report["failed"] or report["missing"]:
    sys.exit(f"jobs-report: done {report['done']}, failed {report['failed']}, missing {report['missing']}")
REPORT
}

[ "$engine" = slurm ] && start_cluster
run_shards
journals=(out/status-*.jsonl)
[ "${#journals[@]}" -eq "$shards" ] || fail "${#journals[@]} journals, not one per shard"
check_journals 0,1,2,3,4,5,6,7,8,9,10,11
check_outputs

# Again, with one output altered after the first run: job 6 alone renders.
mkdir before && cp out/status-*.jsonl before/
printf 'x' >>out/take2-6.wav
run_shards
check_journals 6
check_outputs
echo "PASS: $engine, $shards shards"
