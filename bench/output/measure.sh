#!/usr/bin/env bash
# Program output written into a file and into a pipe: one write call per program write
# (bench_run --unbuffered, what a terminal gets) against the buffer that stackrun uses when
# standard output is no terminal. Wall seconds of the best of RUNS runs (default 3); prints a
# Markdown table, then the cost of a held byte: host instructions per executed instruction of the
# same program into /dev/null (callgrind, the fast engine, after subtracting an empty program),
# which writes a byte with every second instruction.
#   bench/output/measure.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${RUNS:-3}
dir=$build/bench-output
python3 bench/output/make_program.py "$dir"
program=$dir/lines.txt
expected=$((10240 * 1024))

once() {  # once MODE TARGET -> wall seconds of one run
  local flags=() start end
  [ "$1" = unbuffered ] && flags=(--unbuffered)
  start=$(date +%s%N)
  if [ "$2" = file ]; then
    echo | "$build/bench/bench_run" "${flags[@]}" "$program" > "$dir/out.txt"
  else
    echo | "$build/bench/bench_run" "${flags[@]}" "$program" | cat > "$dir/out.txt"
  fi
  end=$(date +%s%N)
  # The program's bytes and the interpreter's lines around them, or the figure means nothing.
  [ "$(stat -c %s "$dir/out.txt")" -gt "$expected" ] || { echo "short output" >&2; exit 1; }
  echo $((end - start))
}

best() {  # best MODE TARGET -> the shortest of $runs runs, in seconds
  local shortest="" ns
  for _ in $(seq "$runs"); do
    ns=$(once "$1" "$2")
    if [ -z "$shortest" ] || [ "$ns" -lt "$shortest" ]; then shortest=$ns; fi
  done
  awk -v ns="$shortest" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

echo "| 10 MiB of program output into | one write call per write: s | buffered: s | faster |"
echo "|---|---|---|---|"
for target in file pipe; do
  slow=$(best unbuffered "$target")
  fast=$(best buffered "$target")
  printf '| a %s | %s | %s | %.0fx |\n' "$target" "$slow" "$fast" \
    "$(awk -v a="$slow" -v b="$fast" 'BEGIN { print a / b }')"
done
rm -f "$dir/out.txt"

ir() {  # ir FILE -> host instructions of the whole process, every thread counted
  local out
  out=$(mktemp)
  echo | valgrind --tool=callgrind --callgrind-out-file="$out" "$build/bench/bench_run" "$1" \
    > /dev/null 2>&1
  awk '/^summary:/ {print $2}' "$out"
  rm -f "$out"
}

if command -v valgrind > /dev/null; then
  : > "$dir/empty.txt"
  executed=$(echo | "$build/bench/bench_run" --plain --count "$program" 2>&1 > /dev/null |
    awk '/^executed/ {print $2}')
  empty=$(ir "$dir/empty.txt")
  held=$(ir "$program")
  echo
  printf 'Held output (%d executed instructions, one byte written per two): %.2f host instructions per executed instruction.\n' \
    "$executed" "$(awk -v a="$held" -v b="$empty" -v n="$executed" 'BEGIN { print (a - b) / n }')"
fi
