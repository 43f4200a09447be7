#!/bin/bash
# Builds the libFuzzer harnesses (clang-14, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them.
#
#   scripts/fuzz.sh --smoke                 replay every harness over its seed
#                                           corpus once (for CI)
#   scripts/fuzz.sh SECONDS [HARNESS[:JOBS]...]
#                                           fuzz each harness (all by default)
#                                           for SECONDS, in parallel, JOBS
#                                           processes each (1 by default)
#   scripts/fuzz.sh --merge [HARNESS...]    add the inputs of the work corpus
#                                           that reach new code to the seeds
#
# The seeds and every kept reproducer live in fuzz/corpus/<harness>/; what a
# run finds goes to the work folder ($K2_FUZZ_WORK, build-fuzz/fuzz-work by
# default): new inputs to corpus/<harness>/, crashes, leaks and timeouts to
# artifacts/, the output of each harness to logs/<harness>.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${K2_FUZZ_BUILD:-$root/build-fuzz}
work=${K2_FUZZ_WORK:-$build/fuzz-work}

usage() {
  sed -n '4,13p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# Each harness and the longest input worth trying on it.
declare -A MAX_LEN=(
  [fuzz_xls]=65536
  [fuzz_xls_stream]=16384
  [fuzz_xls_old]=16384
  [fuzz_xlsx]=32768
  [fuzz_ods]=32768
  [fuzz_csv]=8192
  [fuzz_mdb_file]=32768
  [fuzz_mapping_csv]=4096
  [fuzz_data_link]=4096
  [fuzz_connection_string]=1024
  [fuzz_mdb_statement]=1024
  [fuzz_imcode]=512
  [fuzz_inccode]=256
  [fuzz_safe_str]=64
  [fuzz_pad_str]=128
)
ALL=(fuzz_xls fuzz_xls_stream fuzz_xls_old fuzz_xlsx fuzz_ods fuzz_csv fuzz_mdb_file fuzz_mapping_csv fuzz_data_link
     fuzz_connection_string fuzz_mdb_statement fuzz_imcode fuzz_inccode fuzz_safe_str
     fuzz_pad_str)

# Qt's own libraries are not built with the sanitizers; their leaks at exit are not ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp}
export QT_QPA_PLATFORM=offscreen

build_fuzzers() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DK2_FUZZ=ON \
      -DK2_BUILD_GUI=OFF -DK2_BUILD_TESTS=OFF -DK2_BUILD_BENCH=OFF >/dev/null
  fi
  cmake --build "$build" --target fuzzers
}

known() {
  [ -n "${MAX_LEN[$1]:-}" ] || { echo "fuzz.sh: no harness named $1" >&2; exit 2; }
}

flags_for() {
  local h=$1
  local f=(-max_len="${MAX_LEN[$h]}" -rss_limit_mb=2048 -timeout=10 -malloc_limit_mb=2048)
  [ -f "$root/fuzz/dict/$h.dict" ] && f+=(-dict="$root/fuzz/dict/$h.dict")
  echo "${f[@]}"
}

smoke() {
  build_fuzzers
  local failed=()
  for h in "${ALL[@]}"; do
    # -runs=0 runs every input of the corpus once and stops.
    if "$build/bin/$h" $(flags_for "$h") -runs=0 "$root/fuzz/corpus/$h" \
        >"$build/$h.smoke.log" 2>&1; then
      echo "fuzz smoke: $h: $(ls "$root/fuzz/corpus/$h" | wc -l) inputs pass"
    else
      echo "fuzz smoke: $h FAILED, see $build/$h.smoke.log" >&2
      tail -n 30 "$build/$h.smoke.log" >&2
      failed+=("$h")
    fi
  done
  [ ${#failed[@]} -eq 0 ] || { echo "fuzz smoke: failed: ${failed[*]}" >&2; exit 1; }
}

fuzz_for() {
  local seconds=$1
  shift
  local targets=("$@")
  [ ${#targets[@]} -gt 0 ] || targets=("${ALL[@]}")
  for t in "${targets[@]}"; do known "${t%%:*}"; done
  build_fuzzers
  mkdir -p "$work/artifacts" "$work/logs"
  local pids=()
  for t in "${targets[@]}"; do
    local h=${t%%:*} jobs=1
    [[ $t == *:* ]] && jobs=${t#*:}
    mkdir -p "$work/corpus/$h"
    # Fork mode: JOBS processes that go on after a finding, which lands in
    # artifacts/. New inputs go to the first folder; the seeds are only read.
    "$build/bin/$h" $(flags_for "$h") -max_total_time="$seconds" -fork="$jobs" \
      -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/$h-" \
      "$work/corpus/$h" "$root/fuzz/corpus/$h" >"$work/logs/$h.log" 2>&1 &
    pids+=($!)
    echo "fuzz: $h for ${seconds}s with $jobs process(es), log $work/logs/$h.log"
  done
  local status=0
  for p in "${pids[@]}"; do wait "$p" || status=1; done
  local found
  found=$(ls "$work/artifacts" 2>/dev/null | wc -l)
  echo "fuzz: done; $found artifact(s) in $work/artifacts"
  [ "$found" -eq 0 ] || status=1
  return $status
}

merge() {
  local targets=("$@")
  [ ${#targets[@]} -gt 0 ] || targets=("${ALL[@]}")
  build_fuzzers
  for h in "${targets[@]}"; do
    known "$h"
    [ -d "$work/corpus/$h" ] || continue
    "$build/bin/$h" $(flags_for "$h") -merge=1 "$root/fuzz/corpus/$h" "$work/corpus/$h" \
      >"$build/$h.merge.log" 2>&1
    echo "fuzz merge: $h: $(ls "$root/fuzz/corpus/$h" | wc -l) seeds"
  done
}

[ $# -gt 0 ] || usage
# The harnesses' scratch files (a process that libFuzzer ends leaves its own behind).
scratch_root=/dev/shm
[ -d "$scratch_root" ] && [ -w "$scratch_root" ] || scratch_root=${TMPDIR:-/tmp}
K2_FUZZ_SCRATCH=$(mktemp -d "$scratch_root/k2fuzz.XXXXXX")
export K2_FUZZ_SCRATCH
trap 'rm -rf "$K2_FUZZ_SCRATCH"' EXIT
case "$1" in
  --smoke) smoke ;;
  --merge) shift; merge "$@" ;;
  -h|--help) usage ;;
  *)
    [[ $1 =~ ^[0-9]+$ ]] || usage
    fuzz_for "$@"
    ;;
esac
