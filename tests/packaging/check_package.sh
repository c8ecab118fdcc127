#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as its user meets it: builds the .deb from the build
# folder into a temporary folder, twice, and requires the two to be
# identical; checks what it holds and what it depends on, that its programs
# are hardened and hold no build path, runs lintian, desktop-file-validate
# and appstreamcli on it, then
# unpacks it into a temporary root and uses that copy as two non-root users
# would: keys typed into its window on a virtual display play a file through
# the installed transcoder and delete a row, and each user's list lands in
# that user's own configuration folder, never in the program folder.
#
#   check_package.sh <build-dir> <source-dir>
# Exits 77 (skipped) when a tool it needs is not installed.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
SOURCE=$(cd "$2" && pwd)

for tool in cpack dpkg-deb lintian desktop-file-validate appstreamcli readelf objdump hardening-check Xvfb xdotool sox \
  setpriv pgrep; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

WORK=$(mktemp -d)
XVFB_PID=""
APP_PID=""
cleanup() {
  if [ -n "$APP_PID" ]; then kill -KILL "$APP_PID" 2>/dev/null || true; wait "$APP_PID" 2>/dev/null || true; fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
chmod 755 "$WORK"
# The tools' temporary files go here too: lintian leaves some of its own
# behind (mldbm-elf-*).
mkdir "$WORK/tmp"
export TMPDIR="$WORK/tmp"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# ---- The package builds, with the name make package gives it. ----
# package <folder> <umask>: builds the .deb into the folder as make package
# does, started with that umask (its file times from the last commit, not
# from the environment).
package() {
  if ! (umask "$2" && env -u SOURCE_DATE_EPOCH bash "$SOURCE/packaging/build_package.sh" "$BUILD" "$1") \
    >"$WORK/cpack.log" 2>&1; then
    cat "$WORK/cpack.log" >&2
    echo "FAIL: cpack did not build the package" >&2
    exit 1
  fi
}
package "$WORK/out" 022
DEB=$(find "$WORK/out" -maxdepth 1 -name '*.deb')
VERSION=$(dpkg-deb -f "$DEB" Version)
if [ "$(basename "$DEB")" != "sibrelo_${VERSION}_amd64.deb" ]; then
  fail "package file is $(basename "$DEB"), not sibrelo_${VERSION}_amd64.deb"
fi

# ---- Reproducible: built again later, by a builder with another umask, the
# package is the same to the byte. ----
sleep 1 # at least one second later, the resolution of a file time
package "$WORK/again" 002
AGAIN=$(find "$WORK/again" -maxdepth 1 -name '*.deb')
if ! cmp -s "$DEB" "$AGAIN"; then
  fail "a second build of the package differs from the first"
  mkdir "$WORK/first-parts" "$WORK/again-parts"
  (cd "$WORK/first-parts" && ar x "$DEB")
  (cd "$WORK/again-parts" && ar x "$AGAIN")
  for part in "$WORK"/first-parts/*; do
    cmp "$part" "$WORK/again-parts/$(basename "$part")" >&2 || true
  done
  diff <(tar -tvf "$WORK"/first-parts/data.tar.*) <(tar -tvf "$WORK"/again-parts/data.tar.*) >&2 || true
fi
# Every file time in it is the last commit's date.
if COMMIT_TIME=$(git -C "$SOURCE" log -1 --format=%ct 2>/dev/null); then
  mkdir "$WORK/parts"
  (cd "$WORK/parts" && ar x "$DEB")
  times=$(for part in "$WORK"/parts/*.tar.*; do tar --list --verbose --full-time --file "$part"; done |
    awk '{print $4" "$5}' | sort -u)
  [ "$times" = "$(date -u -d "@$COMMIT_TIME" '+%Y-%m-%d %H:%M:%S')" ] ||
    fail "the package's file times are not all the last commit's date ($(date -u -d "@$COMMIT_TIME")): $times"
fi

# ---- Depends: the linked libraries, and what linking cannot show (the MIDI
# libraries, which the transcoder loads only for a MIDI job, among them). ----
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
echo "Depends: $DEPENDS"
IFS=',' read -r -a depend_items <<<"$DEPENDS"
has_depend() { # an item whose alternatives are exactly these names, in order
  local want=$1 item names
  for item in "${depend_items[@]}"; do
    names=$(sed -E 's/\([^)]*\)//g; s/[[:space:]]+//g' <<<"$item")
    if [ "$names" = "$want" ]; then return 0; fi
  done
  return 1
}
for want in libqt6svg6 qt6-qpa-plugins 'fonts-noto-cjk|fonts-wqy-microhei' timgm6mb-soundfont \
  libqt6widgets6 libqt6core6 libavformat59 libavcodec59 libavutil57 libswresample4 libopencore-amrnb0 \
  libaubio5 libfluidsynth3 libseccomp2 libmpg123-0 libsdl2-2.0-0 libc6; do
  has_depend "$want" || fail "Depends lacks $want"
done
# Qt's Wayland platform plugin: recommended, so a Wayland session runs the
# window natively (without it Qt falls back to X11 through XWayland).
RECOMMENDS=$(dpkg-deb -f "$DEB" Recommends)
[ "$RECOMMENDS" = "qt6-wayland" ] || fail "Recommends is '$RECOMMENDS', not qt6-wayland"

# ---- What it holds. ----
ROOT="$WORK/root"
dpkg-deb -x "$DEB" "$ROOT"
chmod 755 "$ROOT"
LIBDIR="$ROOT/usr/lib/sibrelo"
for path in usr/bin/sibrelo usr/lib/sibrelo/sibrelo usr/lib/sibrelo/Sibrelo.dll \
  usr/lib/sibrelo/avcodec.dll usr/lib/sibrelo/avformat.dll usr/lib/sibrelo/avutil.dll \
  usr/lib/sibrelo/sibrelo.installed usr/share/applications/sibrelo.desktop \
  usr/share/metainfo/org.sibrelo.sibrelo.metainfo.xml usr/share/man/man1/sibrelo.1.gz \
  usr/share/doc/sibrelo/copyright usr/share/doc/sibrelo/changelog.gz \
  usr/share/icons/hicolor/scalable/apps/sibrelo.svg; do
  [ -e "$ROOT/$path" ] || [ -L "$ROOT/$path" ] || fail "the package lacks /$path"
done
outside=$(cd "$ROOT" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "the package installs outside /usr: $outside"
stray=$(find "$ROOT" -name '*.ini')
[ -z "$stray" ] || fail "the package holds a list store: $stray"
[ "$(readlink "$ROOT/usr/bin/sibrelo")" = "../lib/sibrelo/sibrelo" ] || fail "/usr/bin/sibrelo does not lead to the program"

# Icons: the PNG renderings have the size their folder names.
for size in 16 22 24 32 48 64 128 256; do
  png="$ROOT/usr/share/icons/hicolor/${size}x${size}/apps/sibrelo.png"
  if [ ! -f "$png" ]; then
    fail "no ${size}x${size} icon"
    continue
  fi
  # The IHDR chunk: width and height as 32-bit big-endian numbers.
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w $h" = "$size $size" ] || fail "the ${size}x${size} icon is ${w}x${h}"
done

# Stripped: no symbol table, no debug information, no .comment or .note.
for program in sibrelo Sibrelo.dll; do
  if readelf -S --wide "$LIBDIR/$program" | grep -Eq '\.(symtab|debug_info|comment|note) '; then
    fail "$program is not stripped"
  fi
done

# Hardened as Debian builds its packages: PIE, stack protector, fortified
# functions, full RELRO (read-only relocations, immediate binding). Control
# flow protection is compiled in but cannot be marked on the program: the C
# library's own start-up files on Debian 12 (Scrt1.o, crti.o, crtn.o) carry
# no IBT/SHSTK property, so the linker leaves the mark off every program
# (ffmpeg's too), and hardening-check's test of the mark is left out. The
# code itself must carry the end-branch markers -fcf-protection puts at the
# start of every function that can be called indirectly; without it only
# the compiler's two start-up helpers have one.
for program in sibrelo Sibrelo.dll; do
  hardening-check --nocfprotection "$LIBDIR/$program" >"$WORK/hardening.log" 2>&1 ||
    { cat "$WORK/hardening.log" >&2; fail "$program is not hardened"; }
  markers=$(objdump -d --no-show-raw-insn "$LIBDIR/$program" | grep -c endbr64 || true)
  [ "$markers" -gt 100 ] || fail "$program has $markers end-branch markers: built without -fcf-protection"
done

# No build path in the programs, shipped or in the build tree (with their
# debug information, whose hash is each program's build ID): clones in
# other folders build the same bytes.
for file in "$BUILD/bin/sibrelo" "$BUILD/bin/Sibrelo.dll" "$LIBDIR/sibrelo" "$LIBDIR/Sibrelo.dll"; do
  for path in "$SOURCE" "$BUILD"; do
    if grep -qF -- "$path" "$file"; then fail "$file holds the build path $path"; fi
  done
done

# The library links point at the SONAME file, relative within /usr.
for lib in avcodec avformat avutil; do
  target=$(readlink "$LIBDIR/$lib.dll")
  [[ "$target" =~ ^\.\./[a-z0-9_-]+/lib$lib\.so\.[0-9]+$ ]] || fail "$lib.dll points at $target, not at a SONAME file"
done

# ---- lintian, down to its informational tags: no error, no hardening or
# stripping tag; every other warning or note named in the README. The
# package ships no override, so none may show. ----
lintian -I --show-overrides --tag-display-limit 0 "$DEB" >"$WORK/lintian.log" 2>&1 || true
echo "lintian -I --show-overrides:"
sed 's/^/  /' "$WORK/lintian.log"
if grep -q '^E:' "$WORK/lintian.log"; then fail "lintian reports errors"; fi
while read -r tag; do
  case "$tag" in
  hardening-* | binary-has-unneeded-section) fail "lintian reports $tag" ;;
  *) grep -q -- "$tag" "$SOURCE/README.md" || fail "lintian tag $tag is not named in README.md" ;;
  esac
done < <(sed -n 's/^[WI]: [^:]*: \([^ ]*\).*/\1/p' "$WORK/lintian.log" | sort -u)
overridden=$(sed -n 's/^O: [^:]*: //p' "$WORK/lintian.log" | sort -u)
[ -z "$overridden" ] || fail "lintian overrides tags: $overridden"

# ---- The desktop entry and the metainfo validate. ----
DESKTOP="$ROOT/usr/share/applications/sibrelo.desktop"
if ! desktop-file-validate "$DESKTOP" >"$WORK/desktop.log" 2>&1 || [ -s "$WORK/desktop.log" ]; then
  cat "$WORK/desktop.log" >&2
  fail "desktop-file-validate"
fi
exec_path=$(sed -n 's/^Exec="\{0,1\}\([^" ]*\).*/\1/p' "$DESKTOP")
[ -x "$ROOT$exec_path" ] || fail "the desktop entry runs $exec_path, which the package does not hold"
if ! appstreamcli validate --no-net "$ROOT/usr/share/metainfo/org.sibrelo.sibrelo.metainfo.xml" >"$WORK/appstream.log" 2>&1; then
  cat "$WORK/appstream.log" >&2
  fail "appstreamcli validate"
fi

# ---- The unpacked copy, used by two non-root users. ----
# The temporary root stands in for /: the FFmpeg libraries that the library
# links name are the system's, which the package depends on.
for lib in avcodec avformat avutil; do
  target=$(readlink "$LIBDIR/$lib.dll")
  mkdir -p "$(dirname "$LIBDIR/$target")"
  ln -sf "$(realpath -m "/usr/lib/sibrelo/$target")" "$LIBDIR/$target"
done
before=$(cd "$ROOT" && find . -printf '%p %s %T@\n' | sort)

MEDIA="$WORK/media"
mkdir -m 755 "$MEDIA"
sox -n -r 8000 -c 1 "$MEDIA/tone.wav" synth 1 sine 440
for name in a b; do
  "$LIBDIR/Sibrelo.dll" -y -i "$MEDIA/tone.wav" -ac 1 -ab 8 -ar 8000 -f amr -acodec amr_nb "$MEDIA/$name.amr" \
    >/dev/null 2>&1 || fail "the installed transcoder did not make $name.amr"
done
chmod 644 "$MEDIA"/*

NUMBER_FILE="$WORK/display"
# Reached through its abstract socket only: no /tmp/.X11-unix is made.
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -nolisten unix 5>"$NUMBER_FILE" >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do
  [ -s "$NUMBER_FILE" ] && break
  sleep 0.1
done
export DISPLAY=":$(tr -dc '0-9' <"$NUMBER_FILE")"

# Waits (10 s at most) until the program has handled what it was sent: every
# thread asleep and no CPU time spent over two samples 0.1 s apart, so that
# on a busy machine a key is not overtaken by the SIGTERM that follows it.
settle() {
  local pid=$1 last="" now
  for _ in $(seq 100); do
    now=$(for stat in /proc/"$pid"/task/*/stat; do sed 's/^.*) //' "$stat" 2>/dev/null; done |
      awk '{ if ($1 != "S") busy = 1; t += $12 + $13 } END { print (busy ? "busy" : t) }')
    [ "$now" != busy ] && [ "$now" = "$last" ] && return 0
    last=$now
    sleep 0.1
  done
}

# run_as <uid> <home> <keys...>: starts the installed program as that user
# (as oneself when not root), in a session's folders of that user's own
# (home, configuration, temporary and runtime folder) and started in the
# home folder, with its list seeded with a.amr and b.amr,
# types the keys into its window, waits for what they start, then ends it
# with SIGTERM (shutdown saves the list) and answers its exit status.
run_as() {
  local uid=$1 home=$2
  shift 2
  local config="$home/config" temp="$home/tmp" runtime="$home/runtime"
  mkdir -p "$home" "$temp"
  mkdir -m 700 "$runtime"
  mkdir -p -m 700 "$config/sibrelo"
  printf '[files]\ncount=2\nfile1=%s\nfile2=%s\n' "$MEDIA/a.amr" "$MEDIA/b.amr" >"$config/sibrelo/sibrelo.ini"
  local as=()
  if [ "$(id -u)" -eq 0 ]; then
    chown -R "$uid:$uid" "$home"
    as=(setpriv --reuid="$uid" --regid="$uid" --clear-groups --)
  fi
  env -i -C "$home" PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$config" TMPDIR="$temp" \
    XDG_RUNTIME_DIR="$runtime" DISPLAY="$DISPLAY" LC_ALL=C.UTF-8 SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb \
    "${as[@]}" "$ROOT/usr/bin/sibrelo" \
    >"$home/out.log" 2>&1 &
  APP_PID=$!
  local window
  window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$APP_PID" --name '^Sibrelo$' | head -n 1) || true
  if [ -z "$window" ]; then
    fail "the installed program's window did not appear (uid $uid)"
    cat "$home/out.log" >&2
  else
    xdotool windowfocus --sync "$window"
    sleep 0.5
    local key
    for key in "$@"; do
      if [ "$key" = wait-decoded ]; then
        # The decoded copy of b.amr appears once the transcoder is done.
        local run_uid=$uid
        [ "$(id -u)" -eq 0 ] || run_uid=$(id -u)
        for _ in $(seq 300); do
          [ -f "$temp/sibrelo-$run_uid/b.mp3" ] && break
          sleep 0.1
        done
        [ -f "$temp/sibrelo-$run_uid/b.mp3" ] || fail "Return did not decode b.amr with the installed transcoder (uid $uid)"
        # The poll tick that reaps the transcoder also records the copy as
        # the row's and starts playing it.
        for _ in $(seq 100); do
          [ -z "$(pgrep -P "$APP_PID")" ] && break
          sleep 0.1
        done
        sleep 0.5
      else
        xdotool key "$key"
        sleep 0.3
        settle "$APP_PID"
      fi
    done
  fi
  # Shutdown ends the program promptly unless something holds it (a message
  # box it shows while nobody is there to answer it).
  kill -TERM "$APP_PID" 2>/dev/null || true
  for _ in $(seq 200); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$APP_PID" 2>/dev/null; then
    fail "the installed program did not end on SIGTERM (uid $uid)"
    xdotool search --pid "$APP_PID" getwindowname %@ >&2 2>/dev/null || true
    kill -KILL "$APP_PID" 2>/dev/null || true
  fi
  local status=0
  wait "$APP_PID" || status=$?
  APP_PID=""
  [ "$status" -eq 0 ] || { fail "the installed program exited with $status (uid $uid)"; cat "$home/out.log" >&2; }
  local left
  left=$(find "$temp" -type f)
  [ -z "$left" ] || fail "files outlived the program (uid $uid): $left"
}

USER_A=65534 # nobody
USER_B=65533
# The list gets the focus with its first row current but not selected; Home
# or End makes a row current and space selects it. User A deletes a.amr and
# then plays b.amr; user B deletes b.amr.
run_as "$USER_A" "$WORK/user-a" Home space Delete space Return wait-decoded
run_as "$USER_B" "$WORK/user-b" End space Delete

expect_store() {
  local store=$1 kept=$2
  local want
  want=$(printf '[files]\ncount=1\nfile1=%s\nfile2=%s\n' "$MEDIA/$kept.amr" "$MEDIA/b.amr")
  [ "$(cat "$store")" = "$want" ] || { fail "$store is not the list with $kept.amr alone:"; cat "$store" >&2; }
}
expect_store "$WORK/user-a/config/sibrelo/sibrelo.ini" b
expect_store "$WORK/user-b/config/sibrelo/sibrelo.ini" a
after=$(cd "$ROOT" && find . -printf '%p %s %T@\n' | sort)
[ "$before" = "$after" ] || fail "the program folder changed: $(diff <(echo "$before") <(echo "$after"))"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "The package builds, holds what it should, validates and runs from where it was installed."
