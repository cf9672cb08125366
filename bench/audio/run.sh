#!/usr/bin/env bash
# Runs the sound benchmarks: the engine alone, then through SDL to a PulseAudio null sink that
# this script starts (in a runtime folder of its own) and stops again. PRESSES (120: four kinds
# in turn) and CHANGES (20 key changes of each kind) set how many are measured.
set -euo pipefail
build=${1:-build}
bench="$build/bench/audio/bench_audio"
"$bench" engine

command -v pulseaudio >/dev/null || { echo "pulseaudio not installed: device figures skipped"; exit 0; }
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR=$runtime PULSE_RUNTIME_PATH=$runtime/pulse HOME=$runtime
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=no \
    --load="module-native-protocol-unix" \
    --load="module-null-sink sink_name=lirovane_bench rate=48000" \
    --load="module-always-sink" >"$runtime/pulse.log" 2>&1 &
pulse=$!
trap 'kill $pulse 2>/dev/null; wait $pulse 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink lirovane_bench
SDL_AUDIODRIVER=pulseaudio "$bench" device ${PRESSES:-120} ${CHANGES:-20}
