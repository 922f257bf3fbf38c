#!/bin/sh
# The benchmark in one command: installs what is missing (the "bench" set:
# the test set, which has GTK 3's development package, plus Qt 5's), builds Release
# in build-bench/ of the repository, runs bench_frame under an Xvfb of its
# own, then bench_runner (which starts its own Xvfb and sets Brimlark beside
# a GTK 3 window, a Qt 5 window and a bare GL window, at scales 1 and 2), and
# prints both reports: Markdown on stdout, progress on stderr.
# With --wayland, where GLFW has Wayland, it builds and runs bench_wayland
# instead: what Brimlark's and GTK 3's windows cost a headless sway.
#   bench/run.sh [--rounds N] [--quick] [--a11y]   arguments go to bench_runner
#   bench/run.sh --wayland [--rounds N] [--quick] [--idle S] [--before PATH]
#                                                 arguments go to bench_wayland
#   BENCH_BUILD_DIR=<dir>                         builds there instead
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$repo/build-bench}
wayland=""
if [ "${1:-}" = "--wayland" ]; then
  wayland=yes
  shift
fi

"$repo/scripts/install-deps.sh" bench

tmp=$(mktemp -d)
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "Building Release in $build ..." >&2
if [ -n "$wayland" ]; then
  targets="brimlark bench_wayland"
else
  targets="brimlark bench_baseline bench_runner bench_frame"
fi
# shellcheck disable=SC2086
if ! { cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMLARK_BUILD_TESTS=OFF &&
       cmake --build "$build" --target $targets; } \
     >"$tmp/build.log" 2>&1; then
  cat "$tmp/build.log" >&2
  exit 1
fi

if [ -n "$wayland" ]; then
  "$build/bench/bench_wayland" "$@"
  exit
fi

# bench_frame draws into hidden windows: it needs a display like the runner's.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
tries=0
until grep -q . "$tmp/display" 2>/dev/null; do
  tries=$((tries + 1))
  if [ "$tries" -gt 150 ] || ! kill -0 "$xvfb" 2>/dev/null; then
    echo "run.sh: Xvfb did not start:" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
display=":$(head -n 1 "$tmp/display")"

echo "## Drawing cost (bench_frame)"
echo
echo '```'
DISPLAY=$display LIBGL_ALWAYS_SOFTWARE=1 "$build/bench/bench_frame" --benchmark_counters_tabular=true 2>&1
echo '```'
echo
# The runner measures with its own server; this one would only be in the way.
kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
xvfb=""

echo "## Brimlark beside GTK 3, Qt 5 and the baseline (bench_runner)"
echo
"$build/bench/bench_runner" "$@"
