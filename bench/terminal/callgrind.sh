#!/usr/bin/env bash
# callgrind.sh BENCH_BINARY [SIZE]: instructions per byte on every corpus of ours parsing alone
# (ProcessBlock), ours parsing and painting after each block (replay) and libvterm, counting only
# the feeding loops (not corpus generation or set-up). Then loomway-replay as a whole process
# (start-up, reading, parsing, painting, printing) on the mixed stream, when it is found in the
# same build (tools/loomway-replay beside benchmarks/), also on the UTF-8 text and its ASCII twin
# read as a UTF-8 host's. SIZE defaults to 1 MiB.
set -euo pipefail
bench=$1
size=${2:-1048576}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# instructions TOTAL BYTES: Ir per byte with one decimal.
per_byte() { awk -v t="$1" -v b="$2" 'BEGIN { printf "%.1f", t / b }'; }
total() { grep -E '^(summary|totals):' "$1" | head -1 | awk '{print $2}'; }

printf '%-10s %10s %10s %10s %9s %9s\n' corpus "ours Ir/B" "replay" "vterm" "vt/ours" "vt/replay"
declare -A mixed=()
declare -A replay=()
for corpus in plain sgr redraw regions linedraw mixed deccolm utf8 ascii; do
  declare -A ir=()
  for engine in ours replay vterm; do
    bytes=$(valgrind --tool=callgrind --callgrind-out-file="$out/$engine.$corpus" \
      --toggle-collect="loomway_bench_feed_$engine" "$bench" --once "$engine" "$corpus" "$size" 2>/dev/null)
    ir[$engine]=$(per_byte "$(total "$out/$engine.$corpus")" "$bytes")
  done
  printf '%-10s %10s %10s %10s %8.2fx %8.2fx\n' "$corpus" "${ir[ours]}" "${ir[replay]}" "${ir[vterm]}" \
    "$(awk -v a="${ir[vterm]}" -v b="${ir[ours]}" 'BEGIN { print a / b }')" \
    "$(awk -v a="${ir[vterm]}" -v b="${ir[replay]}" 'BEGIN { print a / b }')"
  [ "$corpus" = mixed ] && mixed[vterm]=${ir[vterm]}
  replay[$corpus]=${ir[replay]}
done
printf '\nreplay on the UTF-8 text: %sx the instructions of its ASCII twin (target: at most 2x)  %s\n' \
  "$(awk -v a="${replay[utf8]}" -v b="${replay[ascii]}" 'BEGIN { printf "%.2f", a / b }')" \
  "$(awk -v a="${replay[utf8]}" -v b="${replay[ascii]}" 'BEGIN { print (a <= 2 * b ? "met" : "MISSED") }')"

replay="$(dirname "$bench")/../tools/loomway-replay/loomway-replay"
if [ -x "$replay" ]; then
  "$bench" --dump mixed "$size" >"$out/mixed.bin"
  bytes=$(stat -c %s "$out/mixed.bin")
  valgrind --tool=callgrind --callgrind-out-file="$out/process" "$replay" "$out/mixed.bin" >/dev/null 2>&1
  whole=$(per_byte "$(total "$out/process")" "$bytes")
  ratio=$(awk -v a="${mixed[vterm]}" -v b="$whole" 'BEGIN { printf "%.2f", a / b }')
  printf '\nloomway-replay as a process on the mixed stream: %s Ir/byte, libvterm %s: %sx' \
    "$whole" "${mixed[vterm]}" "$ratio"
  printf ' (target: at most a third of libvterm)  %s\n' \
    "$(awk -v r="$ratio" 'BEGIN { print (r >= 3 ? "met" : "MISSED") }')"
  declare -A process=()
  for corpus in utf8 ascii; do
    "$bench" --dump "$corpus" "$size" >"$out/$corpus.bin"
    valgrind --tool=callgrind --callgrind-out-file="$out/process.$corpus" "$replay" --charset utf8 \
      "$out/$corpus.bin" >/dev/null 2>&1
    process[$corpus]=$(per_byte "$(total "$out/process.$corpus")" "$(stat -c %s "$out/$corpus.bin")")
  done
  printf 'loomway-replay --charset utf8 as a process: UTF-8 text %s Ir/byte, its ASCII twin %s: %sx' \
    "${process[utf8]}" "${process[ascii]}" \
    "$(awk -v a="${process[utf8]}" -v b="${process[ascii]}" 'BEGIN { printf "%.2f", a / b }')"
  printf ' (target: at most 2x)  %s\n' \
    "$(awk -v a="${process[utf8]}" -v b="${process[ascii]}" 'BEGIN { print (a <= 2 * b ? "met" : "MISSED") }')"
fi
