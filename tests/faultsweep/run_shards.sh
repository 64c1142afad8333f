#!/bin/sh
# Runs the fault sweep as N shards at once and fails if any shard fails.
# A sweep mostly waits (time-outs, kxsnap starting), so the shards share
# one CTest slot; each shard's output is printed whole, in order.
# Usage: run_shards.sh N FAULTSWEEP KXSNAP [ARGS...]
n=$1 sweep=$2; shift 2
out=$(mktemp -d) || exit 2
pids=""
i=0
while [ "$i" -lt "$n" ]; do
  "$sweep" "$@" --shard "$i/$n" >"$out/$i" 2>&1 &
  pids="$pids $!"
  i=$((i + 1))
done
rc=0 i=0
for pid in $pids; do
  wait "$pid" || rc=1
  echo "=== shard $i/$n"
  cat "$out/$i"
  i=$((i + 1))
done
rm -rf "$out"
exit "$rc"
