#!/usr/bin/env bash
# bench_window on a private PipeWire (scripts/pipewire-session.sh), which it starts and stops.
#   bench/window/run.sh [build folder] [runs] [delay ms]
set -euo pipefail
build=${1:-build}
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
dir=$(mktemp -d)
trap '"$scripts/pipewire-session.sh" stop "$dir"; rm -rf "$dir"' EXIT
eval "$("$scripts/pipewire-session.sh" start "$dir")"
unset SDL_AUDIODRIVER
QT_QPA_PLATFORM=offscreen "$build/bench/window/bench_window" "${2:-10}" "${3:-30}"
