#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the README's set-up commands where nothing has been installed yet: a
# pristine Debian 12 (the essential packages and apt, as `mmdebstrap
# --variant=apt bookworm` makes it), from the Debian mirror this machine's apt
# is configured with, in a chroot. Run as root; it is no part of CI or of the
# tests (it downloads about 1.5 GiB of packages and builds everything twice).
#
#   bash scripts/fresh-debian-check.sh [OPTION...] [SOURCE [BRANCH]]
#
# SOURCE is the git repository to clone (default: the checkout this script is
# in) and BRANCH its branch or commit (default: that checkout's current one):
# what is committed there is checked. Each pass (on every core, then pinned to
# two with taskset -c 0,1) starts from a pristine system, clones SOURCE to
# /root/sibrelo (a 0700 folder) and runs there, as root:
#   run      ./setup.sh run: without a display the program runs on Xvfb and
#            writes build/sibrelo-window.png; once it runs, SIGINT to its
#            process group (Ctrl+C) must end it. Then the CPU time of a first
#            build for the run target: the Makefile's own configure and build
#            commands, in a clean folder.
#   test     ./setup.sh test
# and once, before the passes, each on a pristine system of its own:
#   measure  what installing every group (bash scripts/install-deps.sh) costs,
#            and what installing git (to clone the source) costs.
# Options:
#   --dir DIR     the check's folder (default /var/tmp/sibrelo-fresh-debian):
#                 DIR/root the chroot, DIR/apt-archives the packages
#                 downloaded, DIR/logs/TIME the output of every step and
#                 summary.txt (DIR/logs/latest: the last check's)
#   --steps LIST  the steps, comma-separated (default measure,run,test)
#   --cores LIST  the passes, comma-separated: all, two (default all,two)
#   --keep        leave the chroot and the downloaded packages in DIR
#   --reuse       use the chroot in DIR/root as it is, with what earlier
#                 checks installed there (so no first install is measured),
#                 rather than a pristine one; implies --keep
#   --jobs N      JOBS=N for make (default: the Makefile's, every core the
#                 pass has)
# Every step runs in a mount and PID namespace of its own (unshare): the file
# systems mounted in the chroot for it (proc, sys, dev/pts, dev/shm and the
# package cache) and any process it leaves behind end with it, however it
# ends; /tmp is the chroot's own folder, as on an installed Debian 12.
set -euo pipefail

usage() {
  sed -n '/^#   bash scripts/,/^# Every step/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}

HERE=$(cd "$(dirname "$0")/.." && pwd)
DIR=/var/tmp/sibrelo-fresh-debian
STEPS=measure,run,test
CORES=all,two
KEEP=0
REUSE=0
MAKE_ARGS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) DIR=${2:?}; shift 2 ;;
    --steps) STEPS=${2:?}; shift 2 ;;
    --cores) CORES=${2:?}; shift 2 ;;
    --keep) KEEP=1; shift ;;
    --reuse) REUSE=1; KEEP=1; shift ;;
    --jobs) MAKE_ARGS=("JOBS=${2:?}"); shift 2 ;;
    -h | --help) usage ;;
    -*) echo "Unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
SOURCE=${1:-$HERE}
BRANCH=${2:-}
[ $# -le 2 ] || usage
if [ -z "$BRANCH" ]; then
  BRANCH=$(git -C "$SOURCE" symbolic-ref -q --short HEAD || git -C "$SOURCE" rev-parse HEAD)
fi
for s in ${STEPS//,/ }; do
  case "$s" in measure | run | test) ;; *) echo "Unknown step $s" >&2; usage ;; esac
done
for c in ${CORES//,/ }; do
  case "$c" in all | two) ;; *) echo "Unknown pass $c" >&2; usage ;; esac
done
has_step() { case ",$STEPS," in *",$1,"*) return 0 ;; *) return 1 ;; esac }

if [ "$(id -u)" -ne 0 ]; then
  echo "This check makes and enters chroots: run it as root." >&2
  exit 1
fi
case "$DIR" in
  /?*) DIR=${DIR%/} ;;
  *) echo "--dir must be an absolute path other than /." >&2; exit 2 ;;
esac
ROOT=$DIR/root
MEASURE_ROOT=$DIR/measure
LOGS=$DIR/logs/$(date -u +%Y%m%dT%H%M%SZ)
CACHE=$DIR/apt-archives
mkdir -p "$LOGS" "$CACHE"
ln -sfn "${LOGS##*/}" "$DIR/logs/latest"

if ! command -v mmdebstrap >/dev/null; then
  echo "Installing mmdebstrap."
  apt-get install -y -q mmdebstrap
fi

# The Debian archives this machine's apt fetches from, as sources for the
# chroot (apt-get update first, if there is nothing to read them from yet).
debian_sources() {
  apt-get indextargets --format '$(SITE) $(RELEASE) $(COMPONENT) $(ORIGIN) $(TARGET_OF)' 'Identifier: Packages' |
    awk '$4 == "Debian" && $5 == "deb" { print "deb " $1 " " $2 " " $3 }' | sort -u
}
SOURCES=$DIR/sources.list
debian_sources >"$SOURCES"
if [ ! -s "$SOURCES" ]; then
  apt-get update -q
  debian_sources >"$SOURCES"
fi
if [ ! -s "$SOURCES" ]; then
  echo "This machine's apt names no Debian archive (/etc/apt/sources.list*)." >&2
  exit 1
fi
# The chroot's apt fetches the way this machine's does: through its proxy, if
# any, and taking Release files past their Valid-Until date where it does.
APT_OPTIONS=()
for option in Acquire::http::Proxy Acquire::https::Proxy Acquire::Check-Valid-Until; do
  value=$(apt-config dump --no-empty --format '%v' "$option" | head -n 1)
  if [ -n "$value" ]; then APT_OPTIONS+=("--aptopt=$option \"$value\""); fi
done

# What an installed system has and mmdebstrap leaves out: the loopback names.
HOSTS_HOOK='printf "127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n" >"$1/etc/hosts"'

mounted_under() { findmnt -rn -o TARGET | grep -F "$1/" || true; }

remove_root() {
  local root=$1 m
  [ -e "$root" ] || return 0
  # Nothing is mounted there outside a step's own namespace; should
  # something be (an interrupted mmdebstrap), it is unmounted first.
  for m in $(mounted_under "$root" | sort -r); do umount -l "$m" || true; done
  rm -rf --one-file-system "$root"
}

make_pristine() {
  local root=$1 name=$2
  remove_root "$root"
  mmdebstrap --variant=apt --customize-hook="$HOSTS_HOOK" "${APT_OPTIONS[@]}" \
    bookworm "$root" "$SOURCES" >"$LOGS/$name-mmdebstrap.log" 2>&1
}

clone_source() {
  local root=$1
  rm -rf "$root/root/sibrelo"
  git clone -q --no-hardlinks --branch "$BRANCH" "$SOURCE" "$root/root/sibrelo" 2>/dev/null ||
    { git clone -q --no-hardlinks "$SOURCE" "$root/root/sibrelo" && git -C "$root/root/sibrelo" checkout -q "$BRANCH"; }
  chmod 0700 "$root/root" "$root/root/sibrelo"
  CLONED=$(git -C "$root/root/sibrelo" log -1 --format='%h %cd' --date=short)
  # A source from before ./setup.sh has only make run and make test, which
  # need make first: its commands are run through this checkout's setup.sh.
  if [ ! -e "$root/root/sibrelo/setup.sh" ]; then
    cp "$HERE/setup.sh" "$root/root/sibrelo/setup.sh"
    if [ "$root" = "$ROOT" ]; then result "note: $BRANCH has no setup.sh: this checkout's was used"; fi
  fi
}

# The first process of a step's PID namespace: mounts what the chroot needs,
# starts the command there as a job of its own (as a shell on a terminal
# would), passes SIGINT and SIGTERM on to that job, and when the job has
# ended names and ends whatever it left running, then unmounts.
# Arguments: root, package cache, working folder, command...
INIT='
set -u
root=$1 cache=$2 workdir=$3
shift 3
mounts=()
finish() {
  local p left=""
  for p in "$root"/proc/[0-9]*; do
    [ "${p##*/}" = 1 ] && continue
    left+=" $(cat "$p/comm" 2>/dev/null)(${p##*/})"
  done
  if [ -n "$left" ]; then echo "fresh-debian-check: left running:$left"; kill -KILL -1 2>/dev/null; fi
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" || umount -l "${mounts[i]}"; done
}
trap finish EXIT
on() {
  mount "$@" || { echo "fresh-debian-check: cannot mount ${*: -1}" >&2; exit 125; }
  mounts+=("${*: -1}")
}
on -t proc proc "$root/proc"
on -t sysfs sysfs "$root/sys"
on -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
on -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
on --bind "$cache" "$root/var/cache/apt/archives"
set -m
chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=dumb \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  /bin/bash -c "cd \"\$1\" && shift && exec \"\$@\"" job "$workdir" "$@" </dev/null &
job=$!
set +m
trap "kill -INT -- -$job 2>/dev/null" INT
trap "kill -TERM -- -$job 2>/dev/null" TERM
while :; do
  wait "$job"
  status=$?
  if [ "$status" -gt 128 ] && kill -0 "$job" 2>/dev/null; then continue; fi
  break
done
exit "$status"
'
PIN=()
# Signals that this script was started ignoring (in the background of a
# shell without job control, SIGINT and SIGQUIT) get their default handling
# back first: the namespace's first process traps them, and the command gets
# Ctrl+C as it would on a terminal.
in_chroot() {
  local root=$1
  shift
  "${PIN[@]}" env --default-signal=INT,QUIT,TERM unshare --mount --propagation private --pid --fork -- \
    bash -c "$INIT" init "$root" "$CACHE" "$@"
}
# A step runs as a job of its own in the background, so that a signal to
# this script is acted on at once: cleanup passes it on to the step.
STEP_PID=""
start_step() {
  set -m
  in_chroot "$@" &
  STEP_PID=$!
  set +m
}
finish_step() {
  local status=0
  wait "$STEP_PID" || status=$?
  STEP_PID=""
  return "$status"
}

# apt-get's own account of what it installed: packages, download, disk.
apt_figures() {
  local log=$1
  awk '
    function mib(s,   n, u) {
      n = s; gsub(/[^0-9.]/, "", n); u = s; gsub(/[^kMG]/, "", u)
      n *= (u == "k" ? 1e3 : u == "M" ? 1e6 : u == "G" ? 1e9 : 1)
      return n / 1048576
    }
    function show(s) { return s " (" (mib(s) >= 1024 ? sprintf("%.2f GiB", mib(s) / 1024) : sprintf("%.0f MiB", mib(s))) ")" }
    /^[0-9]+ upgraded, [0-9]+ newly installed/ && !count { count = $3 }
    /^Need to get / && !get { get = $0; sub(/^Need to get /, "", get); sub(/ of archives.*/, "", get); sub(/^.*\//, "", get) }
    /^After this operation, .* disk space will be used/ && !disk { disk = $4 " " $5 }
    END {
      if (count) printf "%s packages, %s to download, %s installed", count, show(get), show(disk)
      else printf "nothing installed"
    }' "$log"
}

RESULTS=()
FAILED=0
result() {
  RESULTS+=("$1")
  echo "fresh-debian-check: $1"
}

CLONED=""
cleanup() {
  trap '' INT TERM
  if [ -n "$STEP_PID" ]; then
    RESULTS+=("interrupted: the step that was running was stopped (Ctrl+C to it)")
    kill -INT -- -"$STEP_PID" 2>/dev/null || true
    for _ in $(seq 60); do kill -0 "$STEP_PID" 2>/dev/null || break; sleep 1; done
    kill -KILL -- -"$STEP_PID" 2>/dev/null || true
    wait "$STEP_PID" 2>/dev/null || true
  fi
  remove_root "$MEASURE_ROOT"
  if [ "$KEEP" -eq 0 ]; then
    remove_root "$ROOT"
    rm -rf "$CACHE"
  fi
  local left
  left=$(mounted_under "$DIR")
  if [ -n "$left" ]; then
    echo "fresh-debian-check: still mounted under $DIR: $left" >&2
  fi
  if [ ${#RESULTS[@]} -gt 0 ]; then
    {
      echo "Checked $SOURCE ($BRANCH${CLONED:+, $CLONED}) in $DIR"
      printf '%s\n' "${RESULTS[@]}"
    } | tee "$LOGS/summary.txt"
  fi
  if [ "$KEEP" -eq 1 ] && [ -d "$ROOT" ]; then echo "The chroot stays in $ROOT."; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The step's log ends on its status, for whoever reads it later.
note_status() { echo "fresh-debian-check: exit status $2" >>"$1"; }

# measure_step NAME WHAT FOLDER COMMAND...: runs COMMAND in FOLDER of the
# measuring system, logs it as measure-NAME and reports what it installed.
measure_step() {
  local log=$LOGS/measure-$1.log what=$2 folder=$3 status=0
  shift 3
  start_step "$MEASURE_ROOT" "$folder" "$@" >"$log" 2>&1
  finish_step || status=$?
  note_status "$log" "$status"
  if [ "$status" -eq 0 ]; then
    result "measure: $what: $(apt_figures "$log")"
  else
    result "measure: $what FAILED (status $status, $log)"
    FAILED=1
  fi
}

if has_step measure; then
  echo "Measuring what installing costs on a pristine system."
  make_pristine "$MEASURE_ROOT" measure-everything
  clone_source "$MEASURE_ROOT"
  measure_step everything "every group (bash scripts/install-deps.sh)" /root/sibrelo bash scripts/install-deps.sh
  make_pristine "$MEASURE_ROOT" measure-git
  measure_step git "git (apt-get install git, with its recommended packages)" /root bash -c \
    'apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q git && dpkg-query -W ca-certificates'
  remove_root "$MEASURE_ROOT"
fi

run_step() {
  local pass=$1 log=$LOGS/$1-run.log shot=$ROOT/root/sibrelo/build/sibrelo-window.png status=0 start=$SECONDS
  start_step "$ROOT" /root/sibrelo ./setup.sh run "${MAKE_ARGS[@]}" >"$log" 2>&1
  # run.sh says so once the window is up and its picture taken (or not).
  until grep -q 'press Ctrl+C to stop' "$log" || ! kill -0 "$STEP_PID" 2>/dev/null; do sleep 1; done
  local built=$((SECONDS - start)) ran=0 picture=0 ended=0
  if kill -0 "$STEP_PID" 2>/dev/null; then
    ran=1
    if [ -s "$shot" ]; then
      picture=1
      cp "$shot" "$LOGS/$pass-sibrelo-window.png"
    fi
    kill -INT -- -"$STEP_PID"
    for _ in $(seq 120); do kill -0 "$STEP_PID" 2>/dev/null || break; sleep 0.5; done
    if kill -0 "$STEP_PID" 2>/dev/null; then
      kill -KILL -- -"$STEP_PID" 2>/dev/null || true
    else
      ended=1
    fi
  fi
  finish_step || status=$?
  note_status "$log" "$status"
  local what
  what="$(apt_figures "$log"), ${built} s to a running program"
  if [ "$ran" -eq 0 ]; then
    result "$pass: run FAILED: it ended (status $status) before the program ran ($what; $log)"
    return 1
  fi
  if [ "$picture" -eq 1 ] && [ "$ended" -eq 1 ] && ! grep -q '^fresh-debian-check: left running:' "$log" && { [ "$status" -eq 0 ] || [ "$status" -eq 130 ]; }; then
    result "$pass: run passed: the window's picture taken, Ctrl+C ended it (status $status) ($what)"
    return 0
  fi
  result "$pass: run FAILED: picture $([ "$picture" -eq 1 ] && echo taken || echo missing), $([ "$ended" -eq 1 ] && echo "ended by Ctrl+C with status $status" || echo "did not end within 60 s of Ctrl+C")$(sed -n 's/^fresh-debian-check: \(left running:.*\)/\1/p' "$log" | sed 's/^/, /') ($what; $log)"
  return 1
}

cpu_step() {
  local pass=$1 log=$LOGS/$1-cpu.log status=0
  # The Makefile's configure and build commands for make run, in a clean
  # folder: their CPU time, children and all (bash's time keyword).
  start_step "$ROOT" /root/sibrelo bash -c '
    set -e
    rm -rf /root/cpu-build
    commands=$(make -s -n run BUILD=/root/cpu-build "$@" | grep "^cmake ")
    TIMEFORMAT="cpu-time: %3R %3U %3S"
    time eval "$commands"
    rm -rf /root/cpu-build' cpu "${MAKE_ARGS[@]}" >"$log" 2>&1
  finish_step || status=$?
  note_status "$log" "$status"
  local times
  times=$(sed -n 's/^cpu-time: //p' "$log")
  if [ "$status" -eq 0 ] && [ -n "$times" ]; then
    read -r real user system <<<"$times"
    result "$pass: first build for the run target (configure and build, clean folder): $(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.0f", u + s }') s CPU (user $user s, system $system s), $(printf '%.0f' "$real") s elapsed"
  else
    result "$pass: first build for the run target FAILED (status $status, $log)"
    FAILED=1
  fi
}

test_step() {
  local pass=$1 log=$LOGS/$1-test.log status=0 start=$SECONDS
  start_step "$ROOT" /root/sibrelo ./setup.sh test "${MAKE_ARGS[@]}" >"$log" 2>&1
  finish_step || status=$?
  note_status "$log" "$status"
  cp "$ROOT/root/sibrelo/build/Testing/Temporary/LastTest.log" "$LOGS/$pass-LastTest.log" 2>/dev/null || true
  local summary failed
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)
  failed=$(sed -n '/^The following tests FAILED:/,/^[^[:space:]]/{/^[[:space:]]/p}' "$log" | sed 's/^[[:space:]]*/    /')
  local what
  what="$(apt_figures "$log"), $((SECONDS - start)) s"
  if [ "$status" -eq 0 ]; then
    result "$pass: test passed: ${summary:-no ctest summary} ($what)"
  else
    result "$pass: test FAILED (status $status): ${summary:-no ctest summary} ($what; $log)${failed:+
$failed}"
    FAILED=1
  fi
}

for pass in ${CORES//,/ }; do
  if [ "$pass" = two ]; then PIN=(taskset -c "0,1"); else PIN=(); fi
  if [ "$REUSE" -eq 1 ] && [ -d "$ROOT/var/lib/dpkg" ]; then
    echo "Pass '$pass': re-using the chroot in $ROOT."
  else
    echo "Pass '$pass': making a pristine Debian 12 in $ROOT."
    make_pristine "$ROOT" "$pass"
  fi
  clone_source "$ROOT"
  echo "Pass '$pass': $(in_chroot "$ROOT" /root nproc) cores; logs in $LOGS/$pass-*.log."
  if has_step run; then
    if run_step "$pass"; then
      cpu_step "$pass"
    else
      FAILED=1
    fi
  fi
  if has_step test; then test_step "$pass"; fi
done
exit "$FAILED"
