#!/usr/bin/env bash
# Renders a manifest as a Slurm job array, one shard per array task: task K of
# an array of N renders the jobs whose number modulo N is K, and writes its own
# journal. A task that runs again (requeued, or submitted again alone) renders
# only what its journal does not show rendered with the output still intact.
#
#   sbatch --array=0-3 [sbatch options] scripts/slurm-array.sh \
#       [--shards N] [--status TEMPLATE] MANIFEST DIR [render options...]
#
#   MANIFEST     the jobs, one JSON object a line (tarnwick render --manifest)
#   DIR          the folder the outputs go to (tarnwick render -o)
#   --shards N   the number of shards; by default the array's task count, which
#                holds only for an array numbered 0 to N-1 without gaps: give N
#                when submitting some tasks of it again (--array=1,3 ... --shards 4)
#   --status T   each task's journal, %K standing for its task number
#                (default: DIR/status-%K.jsonl)
#   render options are passed on (--isolate, --timeout, --set, ...); without a
#   -j among them, a task renders as many files at once as it has CPUs
#   (sbatch --cpus-per-task, 1 by default)
#
# Relative paths are taken from the folder sbatch was run in. TARNWICK names
# the tool (default: tarnwick on PATH). When the array has ended:
#   tarnwick jobs-report --manifest MANIFEST DIR/status-*.jsonl
#SBATCH --job-name=tarnwick-render
#SBATCH --output=tarnwick-render-%A_%a.out
set -euo pipefail
# Its messages name it so, not by $0: sbatch runs a copy under a name of its own.
me=slurm-array.sh

usage() {
  echo "usage: sbatch --array=0-(N-1) $me [--shards N] [--status TEMPLATE] MANIFEST DIR [render options...]" >&2
  exit 2
}
shards=${SLURM_ARRAY_TASK_COUNT:-}
shards_given=0
status=
while [ $# -gt 0 ]; do
  case $1 in
    --shards) [ $# -ge 2 ] || usage; shards=$2; shards_given=1; shift 2 ;;
    --status) [ $# -ge 2 ] || usage; status=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || usage
manifest=$1 dir=$2
shift 2
status=${status:-$dir/status-%K.jsonl}

task=${SLURM_ARRAY_TASK_ID:-}
if [ -z "$task" ]; then
  echo "$me: not a task of a job array: submit it with sbatch --array=0-(N-1)" >&2
  exit 2
fi
case $shards in
  '' | *[!0-9]* | 0*) echo "$me: the number of shards \"$shards\" is not a positive whole number" >&2; exit 2 ;;
esac
if [ "$shards_given" = 0 ] &&
   { [ "${SLURM_ARRAY_TASK_MIN:-}" != 0 ] || [ "${SLURM_ARRAY_TASK_MAX:-}" != $((shards - 1)) ]; }; then
  echo "$me: the array's tasks are ${SLURM_ARRAY_TASK_MIN:-?} to ${SLURM_ARRAY_TASK_MAX:-?}, $shards of them," \
       "not 0 to $((shards - 1)): give the number of shards with --shards" >&2
  exit 2
fi
if [ "$task" -ge "$shards" ]; then
  echo "$me: task $task is past the last of $shards shards (0 to $((shards - 1)))" >&2
  exit 2
fi

jobs_given=0
for option in "$@"; do
  case $option in -j | -j* | --jobs | --jobs=*) jobs_given=1 ;; esac
done
workers=()
[ "$jobs_given" = 1 ] || workers=(-j "${SLURM_CPUS_PER_TASK:-1}")

# The journals' default place is DIR, which the tool makes only after it has
# opened them (once the manifest has passed its checks): so DIR is made here,
# as the tool makes it (its parent must exist), by whichever task comes first.
if ! mkdir "$dir" 2>/dev/null && [ ! -d "$dir" ]; then
  echo "$me: cannot make the folder $dir (does its parent exist?)" >&2
  exit 2
fi

exec "${TARNWICK:-tarnwick}" render --manifest "$manifest" -o "$dir" \
  --shard "$task/$shards" --status "$status" --resume "${workers[@]}" "$@"
