#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that Sibrelo's commands need, by group:
#   bash scripts/install-deps.sh [GROUP...]
#   run      building the program and its transcoder, and running them
#            (make run); every other group includes it
#   test     the tests (make test; they check the Debian package too)
#   package  building and checking the Debian package (make package)
#   bench    the benchmarks (make bench)
#   lint     formatting and static analysis (make format-check, make tidy)
# Without a group it installs every group. Does nothing when every package
# is present already.
set -euo pipefail

declare -A GROUPS_PACKAGES
GROUPS_PACKAGES[run]="
  cmake g++ make pkg-config
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  qt6-wayland
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libopencore-amrnb-dev
  libmpg123-dev libsdl2-dev
  libfluidsynth-dev libjack-jackd2-dev libaubio-dev
  libseccomp-dev
  timgm6mb-soundfont
  fonts-noto-cjk fonts-dejavu-core fonts-dejavu-extra
  xvfb xauth x11-utils imagemagick
"
# Above: the build (libseccomp-dev: the transcoder's system-call filter, part
# of its confinement); Qt's Wayland platform plugin (native in a Wayland
# session); the window's Chinese captions and a Tahoma-like face; running
# without a display, and the screenshot of the window.
GROUPS_PACKAGES[test]="
  libgtest-dev
  ffmpeg espeak-ng sox fluidsynth
  weston pulseaudio pulseaudio-utils
  tzdata
"
# Above: GoogleTest; an independent decoder/prober and fixture makers, and an
# independent MIDI renderer to compare ours with; a real Wayland compositor
# and a real sound server with its recorder, run by the tests themselves;
# the time zones (Europe/Berlin and others) the file dates are shown in, a
# container's minimal Debian lacking them.
GROUPS_PACKAGES[package]="
  librsvg2-bin dpkg-dev lintian devscripts desktop-file-utils appstream xdotool
"
# Above: icon renderings, building and checking the .deb (hardening-check is
# in devscripts), and keys typed into the installed program's window in its
# test.
GROUPS_PACKAGES[bench]="
  ffmpeg espeak-ng sox time bc strace
"
# Above: the ffmpeg tool to compare with and speech to convert; a process's
# peak memory and CPU time (GNU time), arithmetic, counting write calls.
GROUPS_PACKAGES[lint]="
  clang-format clang-tidy
"

groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
  groups=(run test package bench lint)
fi
# make test checks the Debian package as well.
for g in "${groups[@]}"; do
  if [ "$g" = test ]; then groups+=(package); fi
done

PACKAGES=()
for g in run "${groups[@]}"; do
  if [ -z "${GROUPS_PACKAGES[$g]+set}" ]; then
    echo "Unknown package group '$g' (known: run test package bench lint)." >&2
    exit 2
  fi
  for p in ${GROUPS_PACKAGES[$g]}; do
    case " ${PACKAGES[*]} " in
      *" $p "*) ;;
      *) PACKAGES+=("$p") ;;
    esac
  done
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Installing them needs root, and sudo is not installed: run this as root" >&2
    echo "(for example: su -c './setup.sh test'), or install sudo first (as root: apt-get install sudo)." >&2
    exit 1
  fi
  SUDO=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
