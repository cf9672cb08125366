#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Lirovane need.
# Safe to run again: apt-get skips what is already there. Works as root or through sudo.
set -euo pipefail

packages=(
    cmake g++ pkg-config clang libclang-rt-14-dev
    qt6-base-dev qt6-base-private-dev qt6-base-dev-tools qt6-tools-dev qt6-translations-l10n libgl-dev
    libfluidsynth-dev libsdl2-dev libpipewire-0.3-dev libsndfile1-dev libsoundtouch-dev libuchardet-dev
    libzip-dev libfontconfig-dev
    fluid-soundfont-gm timgm6mb-soundfont fonts-liberation
    xvfb xauth libxcb1-dev
    pulseaudio pulseaudio-utils pipewire wireplumber pipewire-pulse
    openbox xdotool x11-utils x11-xkb-utils
    desktop-file-utils appstream
    at-spi2-core dbus-daemon python3-pyatspi gir1.2-atspi-2.0
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
