#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, "fuzz" preset) and runs each one from its seed corpus
# for a while. Fails when a target crashes, leaks, hangs or cannot run.
#   scripts/fuzz.sh [seconds per target, default 5] [target names, default all]
# Inputs that fail are kept as build-fuzz/fuzz-runs/<target>-crash-*; new corpus entries
# found on the way stay in build-fuzz/fuzz-runs/<target>/ (the seeds are never changed).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build-env.sh
seconds="${1:-5}"
shift || true
cmake --preset fuzz >/dev/null
mkdir -p build-fuzz
if ! cmake --build build-fuzz >build-fuzz/build.log 2>&1; then
  echo "fuzz targets: build FAILED (log: build-fuzz/build.log)"
  grep -E "error|FAILED" build-fuzz/build.log | head -20 || true
  exit 1
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in build-fuzz/bin/fuzz_*; do targets+=("${exe##*/fuzz_}"); done
fi
runs=build-fuzz/fuzz-runs
mkdir -p "$runs"
status=0
for name in "${targets[@]}"; do
  work="$runs/$name"
  mkdir -p "$work"
  seeds=()
  [ -d "tests/fuzz/corpus/$name" ] && seeds=("tests/fuzz/corpus/$name")
  if "build-fuzz/bin/fuzz_$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -artifact_prefix="$runs/$name-" -print_final_stats=1 "$work" "${seeds[@]}" >"$runs/$name.log" 2>&1; then
    echo "fuzz_$name: ok, $(sed -n 's/^stat::number_of_executed_units: *//p' "$runs/$name.log") runs in ${seconds} s"
  else
    echo "fuzz_$name: FAILED (log: $runs/$name.log)"
    grep -E "ERROR|runtime error|fuzz check failed|SUMMARY|Test unit written" "$runs/$name.log" | head -20 || true
    status=1
  fi
done
exit $status
