#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each in turn for MINUTES minutes (default 1), one process at a time.
# Each run grows a scratch corpus from fuzz/corpus/<target>/; the inputs that
# add coverage are then merged back into fuzz/corpus/<target>/ (-merge=1).
#
#   scripts/fuzz.sh [MINUTES] [TARGET...]
#
# Environment: KV_FUZZ_BUILD (build folder, default build-fuzz), CC/CXX
# (default clang/clang++), KV_FUZZ_MAX_LEN (default 4096).
# Prints executions and seconds per target; exits 1 when a target found a
# crash, a leak, a time-out or a broken invariant (the input is kept and named).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-1}
shift || true
if ! [[ $minutes =~ ^[0-9]+([.][0-9]+)?$ ]]; then
  echo "usage: $0 [MINUTES] [TARGET...]" >&2
  exit 2
fi
seconds=$(awk -v m="$minutes" 'BEGIN { s = int(m * 60); print (s < 1 ? 1 : s) }')
build=${KV_FUZZ_BUILD:-$root/build-fuzz}
max_len=${KV_FUZZ_MAX_LEN:-4096}
dict=$root/fuzz/kv7300.dict

if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  targets=()
  for src in "$root"/fuzz/*_fuzz.cpp; do
    name=$(basename "$src" _fuzz.cpp)
    targets+=("$name")
  done
fi

export CC=${CC:-clang} CXX=${CXX:-clang++}
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKV_BUILD_FUZZERS=ON -DKV_BUILD_BENCH=OFF -DKV_BUILD_TESTS=OFF
fi
cmake --build "$build" -j"${KV_FUZZ_BUILD_JOBS:-2}" --target "${targets[@]/#/fuzz-}"

work=$(mktemp -d "${TMPDIR:-/tmp}/kv-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
found=0
summary=()
for t in "${targets[@]}"; do
  exe=$build/fuzz/fuzz-$t
  corpus=$root/fuzz/corpus/$t
  mkdir -p "$corpus" "$work/$t/grown" "$work/$t/artifacts"
  log=$work/$t/run.log
  echo "== $t: ${seconds}s"
  status=0
  "$exe" -max_total_time="$seconds" -max_len="$max_len" -timeout=25 -dict="$dict" \
    -print_final_stats=1 -artifact_prefix="$work/$t/artifacts/" \
    "$work/$t/grown" "$corpus" >"$log" 2>&1 || status=$?
  runs=$(grep -oE '^Done [0-9]+ runs' "$log" | tail -1 | grep -oE '[0-9]+' || true)
  [[ -n $runs ]] || runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo 0)
  took=$(grep -oE 'runs in [0-9]+ second' "$log" | tail -1 | grep -oE '[0-9]+' || echo "$seconds")
  if [[ $status -ne 0 ]]; then
    found=1
    mkdir -p "$root/fuzz/findings/$t"
    cp "$work/$t/artifacts/"* "$root/fuzz/findings/$t/" 2>/dev/null || true
    cp "$log" "$root/fuzz/findings/$t/run.log"
    echo "!! $t stopped with status $status: see fuzz/findings/$t/" >&2
    tail -30 "$log" >&2
  fi
  # Keep only what adds coverage; files already in the corpus stay as they are.
  "$exe" -merge=1 -max_len="$max_len" -timeout=25 "$corpus" "$work/$t/grown" >"$work/$t/merge.log" 2>&1 || {
    echo "!! merging the $t corpus failed:" >&2
    tail -20 "$work/$t/merge.log" >&2
    found=1
  }
  summary+=("$(printf '%-16s %12s executions %6s s %5s files' "$t" "$runs" "$took" "$(ls "$corpus" | wc -l)")")
done

echo
echo "== executions per target"
printf '%s\n' "${summary[@]}"
exit $found
