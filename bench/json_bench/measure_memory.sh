#!/usr/bin/env bash
# Memory of parsing with each library, for a volume list and for a list of
# empty members: peak RSS minus that of only reading the text (as a multiple
# of the text and per value of the document), and the heap per value the
# parse holds and peaks at, as json_mem counts it.
# Usage: bench/json_bench/measure_memory.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
tool="$build/bench/json_bench/json_mem"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" generate "$work/volume-list.json"
"$tool" generate-empty "$work/empty-members.json"
peak() { /usr/bin/time -v "$tool" "$1" "$2" 2>&1 >/dev/null | awk '/Maximum resident/ {print $6}'; }
for input in volume-list empty-members; do
  file="$work/$input.json"
  size=$(stat -c %s "$file")
  base=$(peak read "$file")
  echo "$input: text $size bytes; read only: ${base} KiB peak RSS"
  for lib in jsonxx nlohmann rapidjson; do
    line=$("$tool" "$lib" "$file" || true)
    values=$(sed -n 's/.* \([0-9]*\) values,.*/\1/p' <<<"$line")
    if [ -z "$values" ]; then
      printf '  %-10s %s\n' "$lib" "not JSON to this library"
      continue
    fi
    kib=$(peak "$lib" "$file")
    awk -v l="$lib" -v k="$kib" -v b="$base" -v s="$size" -v n="$values" \
      'BEGIN { printf "  %-10s peak RSS adds %7d KiB = %.2fx the text = %.1f bytes/value;", l, k - b, (k - b) * 1024 / s, (k - b) * 1024 / n }'
    sed -n 's/.*values, \(.*\)/ \1/p' <<<"$line"
  done
done
