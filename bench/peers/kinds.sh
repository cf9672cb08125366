#!/usr/bin/env bash
# Underruns heard at a null sink for each kind of song the program plays, at each buffer size,
# idle machine and with LOAD busy processes, on a private PipeWire (scripts/pipewire-session.sh):
# a WAV tone (breaks in the tone), the tone as an MP3 at key +2 and tempo 90 % (through the
# resampler and the time stretch), a held MIDI organ chord, and the same chord under a million
# short notes (silent gaps in the held sound). Every process it starts it ends by its pid.
#
#   bench/peers/kinds.sh [build folder]
#
# SECONDS_EACH (60), FRAMES_LIST ("128 256"), LOADS ("0 6") and KINDS ("wav mp3 midi bigmidi")
# choose what is measured.
set -euo pipefail
build=${1:-build}
bench="$build/bench/peers/bench_breaks"
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
seconds=${SECONDS_EACH:-60}
frames_list=${FRAMES_LIST:-128 256}
loads=${LOADS:-0 6}
kinds=${KINDS:-wav mp3 midi bigmidi}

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

length=$((seconds + 15))
"$bench" tone "$dir/tone.wav" "$length"
"$bench" mp3 "$dir/tone.mp3" "$length"
"$bench" drone "$dir/drone.mid" "$length" 0
"$bench" drone "$dir/big.mid" "$length" 1000000
session=$("$scripts/pipewire-session.sh" start "$dir/pw")
session_started=1
eval "$session"
unset SDL_AUDIODRIVER

measure() {  # kind frames load
    local kind=$1 frames=$2 load=$3 busy=() counter recorder playing file mode args=()
    case $kind in
        wav) file=$dir/tone.wav mode=count ;;
        mp3) file=$dir/tone.mp3 mode=gaps args=(2 90) ;;
        midi) file=$dir/drone.mid mode=gaps ;;
        bigmidi) file=$dir/big.mid mode=gaps ;;
    esac
    for _ in $(seq "$load"); do
        bash -c 'while :; do :; done' &
        busy+=($!)
        pids+=($!)
    done
    mkfifo "$dir/monitor"
    "$bench" "$mode" "$seconds" <"$dir/monitor" >"$dir/result" &
    counter=$!
    pids+=($counter)
    parec --raw --format=float32le --channels=2 --rate=48000 --latency-msec=20 \
        --device=lirovane_bench.monitor >"$dir/monitor" &
    recorder=$!
    pids+=($recorder)
    "$bench" play "$file" $((seconds + 10)) "$frames" "${args[@]}" &
    playing=$!
    pids+=($playing)
    wait "$counter" || true
    printf '%-8s %4d frames %2d busy: %s\n' "$kind" "$frames" "$load" "$(cat "$dir/result")"
    kill "$playing" "$recorder" "${busy[@]}" 2>/dev/null || true
    wait "$playing" "$recorder" "${busy[@]}" 2>/dev/null || true
    rm -f "$dir/monitor"
}

for frames in $frames_list; do
    for kind in $kinds; do
        for load in $loads; do measure "$kind" "$frames" "$load"; done
    done
done
