#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each in turn for MINUTES minutes (default 1), one process at a time.
# Each run grows a scratch corpus from fuzz/corpus/<target>/; the inputs that
# add coverage are then merged back into fuzz/corpus/<target>/ (-merge=1).
#
#   scripts/fuzz.sh [MINUTES] [TARGET...]
#   scripts/fuzz.sh --coverage [TARGET...]
#
# --coverage fuzzes nothing: it builds the targets with clang's source-based
# coverage in their own folder, replays each corpus once (-runs=0) and reports
# the line coverage of the reader files each target aims at, with the lines
# not reached (see docs/fuzzing.md).
#
# Environment: KV_FUZZ_BUILD (build folder, default build-fuzz),
# KV_FUZZ_COV_BUILD (coverage build folder, default build-fuzz-cov), CC/CXX
# (default clang/clang++), KV_FUZZ_MAX_LEN (default 4096).
# Prints executions and seconds per target; exits 1 when a target found a
# crash, a leak, a time-out or a broken invariant (the input is kept and named).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
coverage=0
if [[ ${1:-} == --coverage ]]; then
  coverage=1
  shift
else
  minutes=${1:-1}
  shift || true
  if ! [[ $minutes =~ ^[0-9]+([.][0-9]+)?$ ]]; then
    echo "usage: $0 [MINUTES] [TARGET...] | $0 --coverage [TARGET...]" >&2
    exit 2
  fi
  seconds=$(awk -v m="$minutes" 'BEGIN { s = int(m * 60); print (s < 1 ? 1 : s) }')
fi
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
for t in "${targets[@]}"; do
  if [[ ! -f $root/fuzz/${t}_fuzz.cpp ]]; then
    echo "no fuzz target '$t' (fuzz/${t}_fuzz.cpp)" >&2
    exit 2
  fi
done

# The fuzzers need clang; the coverage report needs llvm-profdata and llvm-cov
# of the same version. Debian: clang and llvm-14. apt-get runs only when one is missing.
llvm=${KV_LLVM_SUFFIX:--14}
need=()
command -v "${CC:-clang}" >/dev/null 2>&1 || need+=(clang)
if ((coverage)); then
  command -v "llvm-profdata$llvm" >/dev/null 2>&1 && command -v "llvm-cov$llvm" >/dev/null 2>&1 || need+=("llvm${llvm}")
fi
if ((${#need[@]})); then
  echo "installing: ${need[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi

export CC=${CC:-clang} CXX=${CXX:-clang++}

# The source files whose reading code each target aims at (see docs/fuzzing.md).
readers() {
  case $1 in
    reply_parser) echo link/reply_parser.cpp link/frame.cpp ;;
    token) echo base/token.cpp ;;
    user_config) echo files/user_config.cpp ;;
    seq_file) echo files/seq_file.cpp ;;
    station_csv) echo app/station_list.cpp ;;
    virtual_monitor) echo sim/virtual_monitor.cpp ;;
    session) echo link/tqif.cpp link/operations.cpp ;;
    *) echo "no reader files listed for '$1' in $0" >&2; return 1 ;;
  esac
}
# Where a reader file also holds code the target does not aim at (writers,
# other operations, other ports), the functions it does aim at, as an extended
# regular expression on their names; reported as one more line.
aimed_functions() {
  case $1 in
    station_csv) echo '^kv::app::(IsNameChar|IsNameText|IsStationName|ParseStationFile|StationList::(StationList|SetName|FirstInvalid|Import|ImportFile|ExportText|Valid))\(|NameOfLine' ;;
    session) echo '^kv::uclTqif::(DataSend|sendBlockAck|retryConnectEvent|frameLoop|NeverResent|resend|waitWhile|failTransaction|sendCommand|sendRead|readFailed|GetInstrument|GetLatestHistory|SendAndWait|SetInstrument|Cancel|OperationScope::~OperationScope)\(' ;;
  esac
}

if ((coverage)); then
  cov_build=${KV_FUZZ_COV_BUILD:-$root/build-fuzz-cov}
  if [[ ! -f $cov_build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$cov_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKV_BUILD_FUZZERS=ON -DKV_FUZZ_COVERAGE=ON -DKV_BUILD_BENCH=OFF -DKV_BUILD_TESTS=OFF
  fi
  cmake --build "$cov_build" -j"${KV_FUZZ_BUILD_JOBS:-2}" --target "${targets[@]/#/fuzz-}"
  out=$cov_build/coverage
  # ccache with a base_dir records sources relative to the build folder.
  same_files=-path-equivalence=$cov_build/$(realpath -m --relative-to="$cov_build" "$root"),$root
  table=()
  status=0
  row() {  # target, what, lines, lines not reached
    table+=("$(printf '%-16s %-26s %5s lines %5s not reached %6s' "$1" "$2" "$3" "$4" \
      "$(awk -v t="$3" -v m="$4" 'BEGIN { printf "%.1f%%", t ? 100 * (t - m) / t : 100 }')")")
  }
  for t in "${targets[@]}"; do
    exe=$cov_build/fuzz/fuzz-$t
    files=()
    for f in $(readers "$t"); do files+=("$root/$f"); done
    rm -rf "${out:?}/$t"
    mkdir -p "$out/$t/raw"
    echo "== $t: replaying $(ls "$root/fuzz/corpus/$t" | wc -l) inputs"
    # One pass over the corpus, nothing mutated.
    if ! (cd "$out/$t" && LLVM_PROFILE_FILE="$out/$t/raw/%p.profraw" "$exe" -runs=0 -max_len="$max_len" \
            -timeout=25 "$root/fuzz/corpus/$t" >"$out/$t/replay.log" 2>&1); then
      echo "!! $t: replaying its corpus failed (see $out/$t/replay.log):" >&2
      tail -20 "$out/$t/replay.log" >&2
      status=1
    fi
    "llvm-profdata$llvm" merge -sparse "$out/$t"/raw/*.profraw -o "$out/$t/$t.profdata"
    "llvm-cov$llvm" show "$exe" -instr-profile="$out/$t/$t.profdata" "$same_files" -format=html \
      -output-dir="$out/$t/html" "${files[@]}"
    : >"$out/$t/report.txt"
    : >"$out/$t/not-reached.txt"
    for f in "${files[@]}"; do
      rel=${f#"$root/"}
      "llvm-cov$llvm" report "$exe" -instr-profile="$out/$t/$t.profdata" "$same_files" "$f" \
        >>"$out/$t/report.txt"
      read -r total missed < <(awk '$1 == "TOTAL" { print $8, $9 }' "$out/$t/report.txt" | tail -1)
      row "$t" "$rel" "$total" "$missed"
      # Lines counted 0 times, as ranges: "line|count|source", the count blank on lines without code.
      "llvm-cov$llvm" show "$exe" -instr-profile="$out/$t/$t.profdata" "$same_files" -format=text "$f" |
        awk -F'|' -v name="$rel" '
        function flush() { if (first) out = out (out == "" ? "" : ", ") first (last != first ? "-" last : ""); first = 0 }
        NF >= 3 && $1 ~ /^ *[0-9]+$/ {
          line = $1 + 0; count = $2; gsub(/ /, "", count)
          if (count == "0") { if (first && line == last + 1) last = line; else { flush(); first = line; last = line } }
          else if (count != "") flush()
        }
        END { flush(); print name ": " (out == "" ? "every line reached" : out) }' >>"$out/$t/not-reached.txt"
    done
    if aims=$(aimed_functions "$t") && [[ -n $aims ]]; then
      # Per function: name, regions, missed, cover, lines, missed lines, ...
      "llvm-cov$llvm" report "$exe" -instr-profile="$out/$t/$t.profdata" "$same_files" -show-functions \
        "${files[@]}" |
        awk 'NF >= 10 && $2 ~ /^[0-9]+$/ { name = $1; sub(/^[^:]*:_Z/, "_Z", name); print name, $5, $6 }' |
        "llvm-cxxfilt$llvm" >"$out/$t/functions.txt"
      read -r total missed < <(grep -E "$aims" "$out/$t/functions.txt" |
        awk '{ t += $(NF-1); m += $NF } END { print t + 0, m + 0 }')
      row "$t" "(the functions it aims at)" "$total" "$missed"
    fi
  done
  echo
  echo "== line coverage of the corpus replays (not reached: $out/<target>/not-reached.txt, pages: $out/<target>/html/)"
  printf '%s\n' "${table[@]}"
  exit $status
fi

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
