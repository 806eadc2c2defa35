#!/usr/bin/env bash
# callgrind.sh BENCH_BINARY [SIZE]: instructions per byte of both engines on every corpus.
# Counts only the feeding loops (not corpus generation or set-up). SIZE defaults to 1 MiB.
set -euo pipefail
bench=$1
size=${2:-1048576}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-10s %14s %14s %8s\n' corpus "ours Ir/byte" "vterm Ir/byte" ratio
for corpus in plain sgr redraw regions linedraw; do
  declare -A ir=()
  for engine in ours vterm; do
    bytes=$(valgrind --tool=callgrind --callgrind-out-file="$out/$engine.$corpus" \
      --toggle-collect="loomway_bench_feed_$engine" "$bench" --once "$engine" "$corpus" "$size" 2>/dev/null)
    total=$(grep -E '^(summary|totals):' "$out/$engine.$corpus" | head -1 | awk '{print $2}')
    ir[$engine]=$(awk -v t="$total" -v b="$bytes" 'BEGIN { printf "%.1f", t / b }')
  done
  printf '%-10s %14s %14s %7.2fx\n' "$corpus" "${ir[ours]}" "${ir[vterm]}" \
    "$(awk -v a="${ir[vterm]}" -v b="${ir[ours]}" 'BEGIN { print a / b }')"
done
