#!/usr/bin/env bash
# Renders a manifest in N shards with GNU parallel, on this machine or over the
# hosts of an allocation: shard K renders the jobs whose number modulo N is K
# and writes its own journal. Run again, each shard renders only what its
# journal does not show rendered with the output still intact.
#
#   scripts/parallel-shards.sh [-S HOSTS] [-P K] [--status TEMPLATE] N MANIFEST DIR [render options...]
#
#   N            the number of shards
#   MANIFEST     the jobs, one JSON object a line (tarnwick render --manifest)
#   DIR          the folder the outputs go to (tarnwick render -o)
#   -S HOSTS     where the shards run, as parallel's --sshlogin takes it
#                (default ":", this machine); other hosts reach them over ssh
#                and must see the same files at the same paths
#   -P K         shards at once on each host (default 1: a shard renders as
#                many files at once as its host has cores, unless the render
#                options hold a -j)
#   --status T   each shard's journal, %K standing for its number
#                (default: DIR/status-%K.jsonl)
#   render options are passed on (--isolate, --timeout, --set, ...)
#
# TARNWICK names the tool (default: tarnwick). What it runs, for 4 shards:
#   parallel -S : -j 1 -q --workdir . tarnwick render --manifest MANIFEST -o DIR \
#       --shard {}/4 --status DIR/status-%K.jsonl --resume ::: 0 1 2 3
# When it has ended:
#   tarnwick jobs-report --manifest MANIFEST DIR/status-*.jsonl
set -euo pipefail

usage() {
  echo "usage: $0 [-S HOSTS] [-P K] [--status TEMPLATE] N MANIFEST DIR [render options...]" >&2
  exit 2
}
hosts=:
per_host=1
status=
while [ $# -gt 0 ]; do
  case $1 in
    -S) [ $# -ge 2 ] || usage; hosts=$2; shift 2 ;;
    -P) [ $# -ge 2 ] || usage; per_host=$2; shift 2 ;;
    --status) [ $# -ge 2 ] || usage; status=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 3 ] || usage
shards=$1 manifest=$2 dir=$3
shift 3
status=${status:-$dir/status-%K.jsonl}
for number in "$shards" "$per_host"; do
  case $number in
    '' | *[!0-9]* | 0*) echo "$0: \"$number\" is not a positive whole number" >&2; exit 2 ;;
  esac
done

# The journals' default place is DIR, which the tool makes only after it has
# opened them (once the manifest has passed its checks): so DIR is made here,
# as the tool makes it (its parent must exist).
if ! mkdir "$dir" 2>/dev/null && [ ! -d "$dir" ]; then
  echo "$0: cannot make the folder $dir (does its parent exist?)" >&2
  exit 2
fi

# -q: the command's words reach the tool as they are, spaces and all, on a
# remote host too; --workdir .: a remote shard starts in this folder, so that
# relative paths mean there what they mean here.
exec parallel -S "$hosts" -j "$per_host" -q --workdir . \
  "${TARNWICK:-tarnwick}" render --manifest "$manifest" -o "$dir" \
  --shard "{}/$shards" --status "$status" --resume "$@" ::: $(seq 0 $((shards - 1)))
