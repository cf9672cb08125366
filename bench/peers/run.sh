#!/usr/bin/env bash
# Breaks a minute in a steady 440 Hz tone heard at a null sink's monitor, for the program's sound
# path (its engine and output, bench_breaks play) and for mpv and VLC where they are installed,
# on a private PipeWire (scripts/pipewire-session.sh), idle and with LOAD busy processes. Every
# process this script starts it ends again by its pid.
#
#   bench/peers/run.sh [build folder]
#
# SECONDS_EACH (60), LOADS ("0 6") and PLAYERS ("lirovane mpv vlc") choose what is measured.
set -euo pipefail
build=${1:-build}
bench="$build/bench/peers/bench_breaks"
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
seconds=${SECONDS_EACH:-60}
loads=${LOADS:-0 6}
players=${PLAYERS:-lirovane mpv vlc}

dir=$(mktemp -d)
pids=()
session_started=
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    [ -z "$session_started" ] || "$scripts/pipewire-session.sh" stop "$dir/pw"
    rm -rf "$dir"
}
trap cleanup EXIT

"$bench" tone "$dir/tone.wav" $((seconds + 15))
session=$("$scripts/pipewire-session.sh" start "$dir/pw")
session_started=1
eval "$session"
unset SDL_AUDIODRIVER

measure() {  # player load
    local player=$1 load=$2 busy=() counter recorder playing
    for _ in $(seq "$load"); do
        bash -c 'while :; do :; done' &
        busy+=($!)
        pids+=($!)
    done
    mkfifo "$dir/monitor"
    "$bench" count "$seconds" <"$dir/monitor" >"$dir/result" &
    counter=$!
    pids+=($counter)
    parec --raw --format=float32le --channels=2 --rate=48000 --latency-msec=20 \
        --device=lirovane_bench.monitor >"$dir/monitor" &
    recorder=$!
    pids+=($recorder)
    case $player in
        lirovane) "$bench" play "$dir/tone.wav" $((seconds + 10)) "${FRAMES:-0}" & ;;
        mpv) mpv --no-config --no-video --really-quiet --ao=pipewire "$dir/tone.wav" & ;;
        vlc) cvlc --quiet --play-and-exit --aout=pulse "$dir/tone.wav" 2>/dev/null & ;;
    esac
    playing=$!
    pids+=($playing)
    wait "$counter" || true
    printf '%-10s %d busy: %s\n' "$player" "$load" "$(cat "$dir/result")"
    kill "$playing" "$recorder" "${busy[@]}" 2>/dev/null || true
    wait "$playing" "$recorder" "${busy[@]}" 2>/dev/null || true
    rm -f "$dir/monitor"
}

for player in $players; do
    case $player in
        mpv) command -v mpv >/dev/null || { echo "mpv not installed: skipped"; continue; } ;;
        vlc) command -v cvlc >/dev/null || { echo "vlc not installed: skipped"; continue; } ;;
    esac
    for load in $loads; do measure "$player" "$load"; done
done
