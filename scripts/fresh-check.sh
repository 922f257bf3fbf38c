#!/bin/sh
# First contact, as a new user meets Brimlark: for each release, makes a
# pristine root with mmdebstrap (apt and nothing else, from the package
# repository this machine uses), copies this checkout into it as root's clone
# (the files git tracks or would track, as they are now, and its history) and
# there runs the README's run command, which must install, build and open the
# window on an Xvfb of this machine (its X socket folder is bound into the
# root), titled with the checkout's revision, with nothing on standard error;
# SIGTERM must then end it with status 0. In the last release's root it then
# runs the README's test command, and the package checks
# (scripts/check-package.sh: builds the package there, lintian and the other
# validators, installs it with apt, runs it, purges it), which reuse the test
# command's build for their end-to-end tests.
# Both run as from a terminal of a Wayland session: WAYLAND_DISPLAY,
# XDG_SESSION_TYPE=wayland and XDG_RUNTIME_DIR are set, and DISPLAY, the
# session's XWayland, is the Xvfb (no compositor listens at WAYLAND_DISPLAY,
# so where GLFW has Wayland the program falls back to it). In the Debian 13
# root the test command must also have run every Wayland end-to-end test
# (headless compositors in the root), and each must have passed.
#   scripts/fresh-check.sh [--keep] [--no-test] [--no-package] [release...]
# Releases by code name; default: bookworm trixie (Debian 12 and 13).
# --keep leaves the roots in build-fresh/ for a look inside; --no-test and
# --no-package leave out the test command and the package checks. Runs as
# root (through sudo otherwise): chroot needs it.
set -eu
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then exec sudo "$0" "$@"; fi

keep=""
run_tests=yes
check_package=yes
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=yes; shift ;;
    --no-test) run_tests=""; shift ;;
    --no-package) check_package=""; shift ;;
    -*) echo "usage: scripts/fresh-check.sh [--keep] [--no-test] [--no-package] [release...]" >&2; exit 2 ;;
    *) break ;;
  esac
done
releases=${*:-bookworm trixie}
last_release=$(echo "$releases" | awk '{print $NF}')

scripts/install-deps.sh fresh
# The revision the window's title must carry: the build in the root takes it
# from its copy of the history, which is this checkout's.
revision=$(git rev-parse --short=7 HEAD | cut -c 1-7)

work=$(realpath -m build-fresh)
rm -rf "$work"
mkdir -p "$work"
xvfb_pid=""
app_pid=""

step() { printf '== %s (%s)\n' "$*" "$(date +%T)"; }
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

# Kills every process whose root is inside $work: what a root's command
# left running would otherwise keep its mounts and files busy.
kill_root_processes() {
  for proc in /proc/[0-9]*; do
    case "$(readlink "$proc/root" 2>/dev/null)" in
      "$work"/*) kill -9 "${proc#/proc/}" 2>/dev/null || true ;;
    esac
  done
}

# Removes a folder that held roots. Their mounts live in namespaces of their
# own, which are gone with their processes; it refuses to delete through a
# mount that is still there.
remove() {
  if grep -q " $1[/ ]" /proc/self/mounts; then
    echo "fresh-check: mounts under $1 are left; not removing it" >&2
    return 1
  fi
  rm -rf "$1"
}

# Runs to its end whatever fails on the way (the program may be gone
# already): a failed check must not leave the Xvfb running or the roots on
# the disk. Keeps the exit status, or makes it 1 when the roots stay.
cleanup() {
  exit_status=$?
  set +e
  [ -z "$app_pid" ] || kill -9 "$app_pid" 2>/dev/null
  kill_root_processes
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
  if [ -z "$keep" ] && ! remove "$work"; then
    [ "$exit_status" -ne 0 ] || exit_status=1
  fi
  exit "$exit_status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The URI of this machine's Debian archive with the given last path element
# ("debian" or "debian-security"), from its apt sources.
apt_uri() {
  uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
    grep -o "https\?://[^ ]*/$1/\?\( \|$\)" | head -n 1 | tr -d ' ')
  echo "${uri:-http://deb.debian.org/$1}"
}

# Makes a pristine root of `release` in `dir`: apt and nothing else, with the
# release's updates and security archives, and the /etc/hosts that every
# installed system has.
make_root() {
  release=$1 dir=$2
  main=$(apt_uri debian)
  security=$(apt_uri debian-security)
  mmdebstrap --quiet --variant=apt "$release" "$dir" \
    "deb $main $release main" "deb $main $release-updates main" \
    "deb $security $release-security main"
  printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$dir/etc/hosts"
  # A login session's runtime folder, as XDG_RUNTIME_DIR names it.
  mkdir -p -m 700 "$dir/run/user/0"
}

# Copies the checkout into the root as its user's clone: a clone of the
# history at this checkout's HEAD (from a worktree too, whose .git only
# points elsewhere), with the files git tracks or would track laid over it as
# they are now. All of it is root's, the root's user: git refuses a
# repository that another user owns, and the build would not know its
# revision.
copy_checkout() {
  clone="$1/root/brimlark"
  git clone --quiet --no-checkout --no-hardlinks "$PWD" "$clone"
  git ls-files -co --exclude-standard -z |
    tar --null -T - --owner=0 --group=0 --numeric-owner -cf - | tar -xf - -C "$clone"
  # The index of HEAD, as in a clone; the files stay as copied.
  git -C "$clone" reset --quiet
}

# Runs the shell command $2 in the root $1 as a fresh login would: a mount
# namespace of its own with /proc, /sys, /dev and the X socket folder, the
# machine's name servers, and only the environment of a Wayland session's
# terminal. It execs: call it in a subshell.
in_root() {
  exec unshare --mount --propagation private sh -c '
    dir=$1 display=$2 command=$3
    # The root a mount point of its own, as on an installed system.
    mount --bind "$dir" "$dir"
    mount -t proc proc "$dir/proc"
    mount --rbind /sys "$dir/sys"
    mount --rbind /dev "$dir/dev"
    mkdir -p "$dir/tmp/.X11-unix"
    mount --bind /tmp/.X11-unix "$dir/tmp/.X11-unix"
    cp /etc/resolv.conf "$dir/etc/resolv.conf"
    exec chroot "$dir" /usr/bin/env -i \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root USER=root LOGNAME=root SHELL=/bin/sh TERM=xterm-256color LANG=C.UTF-8 \
      DISPLAY="$display" WAYLAND_DISPLAY=wayland-0 XDG_SESSION_TYPE=wayland \
      XDG_RUNTIME_DIR=/run/user/0 \
      /bin/sh -c "cd /root/brimlark && $command"
  ' sh "$1" "$2" "$3"
}

# Whether every test labelled "wayland" in the root $1's build passed in the
# test command's output $2: a test that was skipped, or not built, did not
# run. Says which did not.
wayland_tests_passed() {
  numbers=$( (in_root "$1" "$display" "ctest --test-dir build -N -L wayland") |
    sed -n 's/^ *Test *#\([0-9]*\):.*/\1/p')
  [ -n "$numbers" ] || { echo "no test is labelled wayland" >&2; return 1; }
  missing=0
  for n in $numbers; do
    grep -q "Test *#$n: .* Passed " "$2" || { echo "test #$n did not pass" >&2; missing=1; }
  done
  [ "$missing" = 0 ] && echo "$(echo "$numbers" | wc -l) Wayland end-to-end tests passed"
}

# Whether a top-level window whose title starts with "Brimlark " is shown on
# the Xvfb: made and mapped (GLFW makes it hidden, and shows it only once the
# program has taken over SIGTERM).
window_shown() {
  id=$(xwininfo -display "$display" -root -tree 2>/dev/null |
    sed -n 's/^ *\(0x[0-9a-f]*\) "Brimlark [0-9a-f]\{7\}".*/\1/p' | head -n 1)
  [ -n "$id" ] && xwininfo -display "$display" -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'
}

step "Xvfb of this machine"
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1  # the poll interval of a 10 s deadline
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
display=":$(cat "$work/display")"

for release in $releases; do
  root="$work/$release"
  step "pristine $release root"
  make_root "$release" "$root"
  copy_checkout "$root"

  step "$release: scripts/run.sh"
  (in_root "$root" "$display" "exec scripts/run.sh") >"$work/$release-run.out" 2>"$work/$release-run.err" &
  app_pid=$!
  # Installing and building take minutes; the window must come before the
  # deadline, and the command may not end first.
  deadline=$(($(date +%s) + 1800))
  while ! window_shown; do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      cat "$work/$release-run.out" "$work/$release-run.err" >&2
      fail "$release: scripts/run.sh ended before a window appeared"
    fi
    [ "$(date +%s)" -lt "$deadline" ] || fail "$release: no window within 30 minutes"
    sleep 1  # the poll interval of that deadline
  done
  title=$(xwininfo -display "$display" -root -tree | grep -o '"Brimlark [0-9a-f]\{7\}"' | head -n 1)
  echo "window $title"
  [ "$title" = "\"Brimlark $revision\"" ] ||
    fail "$release: the title does not carry the checkout's revision $revision"
  kill -TERM "$app_pid"
  status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "$release: SIGTERM ended the program with status $status"
  if [ -s "$work/$release-run.err" ]; then
    cat "$work/$release-run.err" >&2
    fail "$release: standard error was not empty"
  fi
  grep -q '^Installing:' "$work/$release-run.out" || fail "$release: scripts/run.sh installed nothing on a pristine root"
  echo "status 0, standard error empty"
  kill_root_processes

  if [ -n "$run_tests" ] && [ "$release" = "$last_release" ]; then
    step "$release: scripts/test.sh"
    {
      status=0
      (in_root "$root" "$display" "BRIMLARK_CMAKE_ARGS='${BRIMLARK_CMAKE_ARGS:-}' scripts/test.sh") 2>&1 ||
        status=$?
      echo "$status" >"$work/$release-test.status"
    } | tee "$work/$release-test.out"
    [ "$(cat "$work/$release-test.status")" = 0 ] || fail "$release: scripts/test.sh"
    kill_root_processes
    if [ "$release" != bookworm ]; then
      wayland_tests_passed "$root" "$work/$release-test.out" ||
        fail "$release: the Wayland end-to-end tests did not all run"
    fi
  fi
  if [ -n "$check_package" ] && [ "$release" = "$last_release" ]; then
    step "$release: scripts/check-package.sh"
    (in_root "$root" "$display" "BRIMLARK_CMAKE_ARGS='${BRIMLARK_CMAKE_ARGS:-}' scripts/check-package.sh") ||
      fail "$release: scripts/check-package.sh"
    kill_root_processes
  fi
  [ -n "$keep" ] || remove "$root"
done
step "first contact holds on: $releases"
