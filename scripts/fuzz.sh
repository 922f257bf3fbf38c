#!/bin/sh
# Builds the fuzz targets with the release's clang, libFuzzer, ASan and UBSan in build-fuzz/
# and fuzzes each in turn, starting from its seed corpus in fuzz/corpus/
# (only read). What the fuzzer finds goes to build-fuzz/corpus/<target>/,
# inputs that fail to build-fuzz/crashes/<target>/, its log to
# build-fuzz/logs/<target>.log.
#   scripts/fuzz.sh [--seconds N] [target...]
# Default: 60 seconds for each of all the targets. Prints the executions per
# target and in all; exits non-zero when a target found a crash, a leak, a
# timeout or ran out of memory.
set -eu
cd "$(dirname "$0")/.."

all_targets="zone_data zone_choice bus_address session_file dbus_launch portal_value"
seconds=60
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --seconds=*) seconds=${1#--seconds=}; shift ;;
    -*) echo "usage: scripts/fuzz.sh [--seconds N] [target...]" >&2; exit 2 ;;
    *) break ;;
  esac
done
targets=${*:-$all_targets}
for t in $targets; do
  case " $all_targets " in
    *" $t "*) ;;
    *) echo "unknown target: $t (targets: $all_targets)" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh fuzz
llvm=$(scripts/install-deps.sh llvm-version)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="clang-$llvm" -DCMAKE_CXX_COMPILER="clang++-$llvm" -DBRIMLARK_SANITIZE=fuzzer \
  -DBRIMLARK_BUILD_TESTS=OFF -DBRIMLARK_BUILD_BENCH=OFF >/dev/null
# shellcheck disable=SC2046
cmake --build build-fuzz --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)

# Options for one target. cctz keeps every zone it has loaded for the life of
# the process, so for the zone targets every input looks like a leak and
# would cost a scan of the whole heap; their leaks are checked when each job
# ends instead.
target_options() {
  case "$1" in
    zone_data|zone_choice) echo "-detect_leaks=0" ;;
  esac
}

# The fuzzing runs in fork mode: jobs of a few seconds each in fresh
# processes, so that what the zone targets pile up in cctz never reaches the
# memory limit; the parent sums the executions of all jobs.
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
failed=""
total=0
printf '%-14s %12s %8s  %s\n' target executions "exec/s" result
for t in $targets; do
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/crashes/$t" build-fuzz/logs
  log="build-fuzz/logs/$t.log"
  status=0
  # shellcheck disable=SC2046
  "build-fuzz/fuzz/fuzz_$t" -fork=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    $(target_options "$t") -artifact_prefix="build-fuzz/crashes/$t/" \
    "build-fuzz/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  last=$(grep -a '^#[0-9]*:' "$log" | tail -n 1)
  runs=$(echo "$last" | sed -n 's/^#\([0-9]*\):.*/\1/p')
  runs=${runs:-0}
  faults=$(echo "$last" | sed -n 's|.*oom/timeout/crash: \([0-9]*\)/\([0-9]*\)/\([0-9]*\).*|\1 \2 \3|p')
  result=clean
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "build-fuzz/crashes/$t")" ] ||
     { [ -n "$faults" ] && [ "$faults" != "0 0 0" ]; }; then
    result="FOUND (exit $status; oom timeout crash: ${faults:-?}): $(grep -a -m 1 -E '^==[0-9]+==ERROR|broken rule|runtime error' "$log" || true); see $log and build-fuzz/crashes/$t/"
    failed="$failed $t"
  fi
  printf '%-14s %12s %8s  %s\n' "$t" "$runs" "$((runs / seconds))" "$result"
  total=$((total + runs))
done
printf '%-14s %12s\n' all "$total"
[ -z "$failed" ] || { echo "found something:$failed" >&2; exit 1; }
