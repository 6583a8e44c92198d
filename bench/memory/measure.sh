#!/usr/bin/env bash
# Peak memory (resident set, KiB, from /usr/bin/time) of the three tools on three large sources
# (bench/memory/make_sources.py): stackrun, which builds no source map; stackrun-trace stopped
# before the first instruction, which maps the whole source; stackrun-check, which analyzes it.
# Prints a Markdown table.
#   bench/memory/measure.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
dir=$build/bench-memory
python3 bench/memory/make_sources.py "$dir"

peak_kb() {  # peak_kb COMMAND... -> the peak resident set of COMMAND in KiB
  local out
  out=$(mktemp)
  /usr/bin/time -o "$out" -f '%M' "$@" < /dev/null > /dev/null 2>&1 || true
  tail -n 1 "$out"
  rm -f "$out"
}

echo "| source | bytes | stackrun: KiB | stackrun-trace --steps 0: KiB | stackrun-check: KiB |"
echo "|---|---|---|---|---|"
for name in line_ends wide plain; do
  file=$dir/$name.txt
  printf '| %s | %d | %s | %s | %s |\n' "$name" "$(stat -c %s "$file")" \
    "$(peak_kb "$build/stackrun" "$file")" \
    "$(peak_kb "$build/stackrun-trace" --steps 0 "$file")" \
    "$(peak_kb "$build/stackrun-check" "$file")"
done
