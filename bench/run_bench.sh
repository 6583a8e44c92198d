#!/usr/bin/env bash
# Measures every benchmark program on the fast and the plain engine: executed instructions,
# host instructions per executed instruction (callgrind, after subtracting an empty program),
# wall time (Google Benchmark, in process) and peak memory. Prints a Markdown table.
#   bench/run_bench.sh [BUILD_DIR]      (BENCH_SCALE=n makes the long programs n times longer)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
programs=$build/bench-programs
python3 bench/make_workloads.py "$programs"
empty=$build/bench-empty.txt
: > "$empty"

ir() {  # ir ENGINE_FLAG FILE -> total host instructions
  local out
  out=$(mktemp)
  echo | valgrind --tool=callgrind --callgrind-out-file="$out" "$build/bench/bench_run" $1 "$2" \
    > /dev/null 2>&1
  awk '/^summary:/ {print $2}' "$out"
  rm -f "$out"
}

ratio() { awk "BEGIN { print ($1) / ($2) }"; }

peak_kb() {  # peak_kb ENGINE_FLAG FILE
  echo | /usr/bin/time -f '%M' "$build/bench/bench_run" $1 "$2" 2>&1 > /dev/null | tail -n 1
}

wall_ms() {  # wall_ms ENGINE NAME, from the Google Benchmark run below
  awk -F, -v name="\"$1/$2\"" '$1 == name {printf "%.1f", $3}' "$build/bench-wall.csv"
}

STACKRUN_BENCH_PROGRAMS=$programs "$build/bench/bench_workloads" --benchmark_format=csv \
  --benchmark_min_time=0.5 2> /dev/null | grep '^"' > "$build/bench-wall.csv" || true

empty_fast=$(ir "" "$empty")
empty_plain=$(ir --plain "$empty")
hello=$(valgrind --tool=callgrind --callgrind-out-file=/dev/stdout "$build/bench/hello_world" 2>/dev/null |
  awk '/^summary:/ {print $2}')

echo "| program | executed | fast: host/instr | plain: host/instr | fast: wall ms | plain: wall ms | fast: peak KiB | plain: peak KiB |"
echo "|---|---|---|---|---|---|---|---|"
for file in "$programs"/*.txt; do
  name=$(basename "$file" .txt)
  [ "$name" = loading ] && continue
  executed=$(echo | "$build/bench/bench_run" --plain --count "$file" 2>&1 > /dev/null | awk '/^executed/ {print $2}')
  fast=$(ir "" "$file")
  plain=$(ir --plain "$file")
  printf '| %s | %d | %.2f | %.2f | %s | %s | %s | %s |\n' "$name" "$executed" \
    "$(ratio "$fast - $empty_fast" "$executed")" "$(ratio "$plain - $empty_plain" "$executed")" \
    "$(wall_ms fast "$name")" "$(wall_ms plain "$name")" \
    "$(peak_kb "" "$file")" "$(peak_kb --plain "$file")"
done

load=$programs/loading.txt
load_bytes=$(stat -c %s "$load")
load_ir=$(ir "" "$load")
echo
printf 'Loading %d source bytes: %.2f host instructions per byte; peak %s KiB.\n' "$load_bytes" \
  "$(ratio "$load_ir - $empty_fast" "$load_bytes")" "$(peak_kb "" "$load")"
printf 'Start-up: an empty program costs %d host instructions; a C++ hello-world %d.\n' \
  "$empty_fast" "$hello"

echo
bench/output/measure.sh "$build"

echo
echo 'Going on after a stop (a resume for one step, with the engine kept and prepared anew), and'
echo 'a jump loop with no breakpoint and with one never hit:'
"$build/bench/bench_resume" --benchmark_min_time=0.2 2> /dev/null | grep -E '^(Resume|Loop)'

echo
echo 'A run with a history (the debug adapter): ten million steps forward with checkpoints and'
echo 'without, the checkpoint memory per million steps, and going back one step and half way:'
"$build/bench/bench_history" --benchmark_min_time=0.5 2> /dev/null | grep -E '^(Forward|GoBack)'
