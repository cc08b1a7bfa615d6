#!/usr/bin/env bash
# What slurm-array.sh makes of the array task it runs as, and what it and
# parallel-shards.sh refuse, with the environment Slurm gives a task and a
# stand-in for the tool that prints the words it was given.
#   shard_scripts_options_test.sh SOURCE_DIR
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail() { echo "FAIL: $*"; exit 1; }

printf '#!/bin/sh\necho "$*"\n' >"$work/tool" && chmod +x "$work/tool"
export TARNWICK=$work/tool
for name in $(compgen -e); do case $name in SLURM_* | SBATCH_*) unset "$name" ;; esac; done

# Each case: the task's environment | the script's arguments | the exit
# status | what the output holds (the tool's words, or the message).
cases=(
  "SLURM_ARRAY_TASK_ID=1 SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=3 SLURM_CPUS_PER_TASK=3|m.jsonl out|0|render --manifest m.jsonl -o out --shard 1/4 --status out/status-%K.jsonl --resume -j 3"
  "SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_COUNT=2 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=1|--status j/%K.jsonl m.jsonl out --jobs=8 --isolate|0|render --manifest m.jsonl -o out --shard 0/2 --status j/%K.jsonl --resume --jobs=8 --isolate"
  "SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_COUNT=1 SLURM_ARRAY_TASK_MIN=2 SLURM_ARRAY_TASK_MAX=2|--shards 4 m.jsonl out|0|--shard 2/4 "
  "SLURM_ARRAY_TASK_ID=1 SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_MAX=4|m.jsonl out|2|the array's tasks are 1 to 4, 4 of them, not 0 to 3: give the number of shards with --shards"
  "SLURM_ARRAY_TASK_ID=4 SLURM_ARRAY_TASK_COUNT=2 SLURM_ARRAY_TASK_MIN=4 SLURM_ARRAY_TASK_MAX=5|--shards 4 m.jsonl out|2|task 4 is past the last of 4 shards"
  "SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_COUNT=1 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=0|--shards 0 m.jsonl out|2|the number of shards \"0\" is not a positive whole number"
  "SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_COUNT=1 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=0|m.jsonl nowhere/out|2|cannot make the folder nowhere/out"
  "SLURM_JOB_ID=7|m.jsonl out|2|slurm-array.sh: not a task of a job array"
  "SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_COUNT=1 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=0|m.jsonl|2|usage: "
)
for case in "${cases[@]}"; do
  IFS='|' read -r environment arguments expected_status expected <<<"$case"
  status=0
  # shellcheck disable=SC2086  # the words of a case are split on purpose
  output=$(env $environment bash "$src/scripts/slurm-array.sh" $arguments 2>&1) || status=$?
  [ "$status" -eq "$expected_status" ] || fail "[$environment] [$arguments]: status $status, not $expected_status: $output"
  case $output in *"$expected"*) ;; *) fail "[$environment] [$arguments]: \"$output\" lacks \"$expected\"" ;; esac
done

for arguments in "0 m.jsonl out" "-P 0 2 m.jsonl out" "2 m.jsonl" "2 m.jsonl nowhere/out"; do
  status=0
  # shellcheck disable=SC2086
  output=$(bash "$src/scripts/parallel-shards.sh" $arguments 2>&1) || status=$?
  [ "$status" -eq 2 ] || fail "parallel-shards.sh $arguments: status $status, not 2: $output"
done
echo PASS
