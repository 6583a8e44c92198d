#!/usr/bin/env bash
# make fuzz-long: runs fuzz targets all at once, each for SECONDS, on corpora kept from run to
# run, and logs what they executed.
#
#   fuzz/long_run.sh BUILD DIR SECONDS TARGET...
#
# Each TARGET (BUILD/fuzz/TARGET) grows DIR/corpus/TARGET, seeded from fuzz/corpus, writes its
# output to DIR/TARGET.log and any crash to DIR/crashes/TARGET-crash-*. Then one line goes to
# DIR/runs.log: when the run started (UTC), the commit, the seconds it took, and TARGET=N for
# the N inputs each target executed; the total over all lines so far is printed. FUZZ_FLAGS
# holds libFuzzer's other flags. Exits 1 when a target failed.
set -uo pipefail
build=$1 dir=$2 seconds=$3
shift 3
targets=("$@")

mkdir -p "$dir/crashes"
[ -e "$dir/.gitignore" ] || echo '*' >"$dir/.gitignore"  # nothing of it belongs in git
started=$(date -u '+%Y-%m-%d %H:%M UTC')
start=$(date +%s)
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$target"
  # shellcheck disable=SC2086 # FUZZ_FLAGS is a list of flags
  "$build/fuzz/$target" ${FUZZ_FLAGS:-} -max_total_time="$seconds" \
    -artifact_prefix="$dir/crashes/$target-" "$dir/corpus/$target" fuzz/corpus \
    >"$dir/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "${targets[$i]} failed: see $dir/${targets[$i]}.log and $dir/crashes/" >&2
    failed=1
  fi
done

line="$started $(git rev-parse --short HEAD) $(($(date +%s) - start)) s"
for target in "${targets[@]}"; do
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/$target.log")
  line+=" $target=${executed:-?}"
done
echo "$line" >>"$dir/runs.log"
echo "$line"
awk '{ for (i = 1; i <= NF; ++i) if (split($i, count, "=") == 2) total += count[2] }
  END { print total " inputs executed in the " NR " runs of " FILENAME }' "$dir/runs.log"
exit "$failed"
