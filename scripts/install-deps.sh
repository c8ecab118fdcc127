#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that building, running and testing Sibrelo need.
# Does nothing when every package is present already.
set -euo pipefail

PACKAGES=(
  # build
  cmake g++ make pkg-config
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libopencore-amrnb-dev
  libmpg123-dev libsdl2-dev
  libfluidsynth-dev libjack-jackd2-dev libaubio-dev
  # the transcoder's system-call filter (confinement)
  libseccomp-dev
  timgm6mb-soundfont
  libgtest-dev
  # the window's Chinese captions and a Tahoma-like face
  fonts-noto-cjk fonts-dejavu-core fonts-dejavu-extra
  # running without a display, and the screenshot of the window
  xvfb xauth x11-utils imagemagick
  # tests: an independent decoder/prober and fixture makers, and an
  # independent MIDI renderer to compare ours with
  ffmpeg espeak-ng sox fluidsynth
  # the Debian package: icon renderings, building and checking the .deb
  # (hardening-check is in devscripts), and keys typed into the installed
  # program's window in its test
  librsvg2-bin dpkg-dev lintian devscripts desktop-file-utils appstream xdotool
  # the house's style: formatting and static analysis of the C++
  clang-format clang-tidy
  # benchmarks: a process's peak memory and CPU time (GNU time), arithmetic,
  # and counting a process's write calls
  time bc strace
)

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
    echo "(for example: su -c 'make test'), or install sudo first (as root: apt-get install sudo)." >&2
    exit 1
  fi
  SUDO=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
