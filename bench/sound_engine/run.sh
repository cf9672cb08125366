#!/usr/bin/env bash
# Runs the sound benchmarks: the engine alone, then through SDL to a null sink on each sound
# server, each started by this script in a runtime folder of its own and stopped again by its
# pids: PulseAudio, then PipeWire (scripts/pipewire-session.sh) through the program's own stream
# and through SDL's pipewire driver. On each: the floor (a bare SDL tone, and on PipeWire a bare
# tone on the program's own stream), press to sound (device already open, opened by the press,
# and readied just before it), the idle cost, and underruns.
#
#   bench/sound_engine/run.sh [build folder]
#
# ENGINE=0 skips the engine alone. PRESSES (120: four kinds in turn), CHANGES (20 key changes of each kind), LONG_PRESSES (24
# presses long after a stop, LONG_PAUSE_MS 2500), IDLE_SECONDS (5), UNDERRUN_SECONDS (60 per
# state), LOAD (6 busy processes), FLOOR_PRESSES (80) set how much is measured; FRAMES (unset:
# the driver table's, 256 on the program's own PipeWire stream and 512 on PulseAudio) the buffer
# asked of the output and of the floors (256 for them when unset); ROUTES (pulse
# pipewire-default pipewire-native) and PARTS (floor device idle underruns) choose what.
set -euo pipefail
build=${1:-build}
bench="$build/bench/sound_engine/bench_audio"
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
routes=${ROUTES:-pulse pipewire-default pipewire-native}
parts=${PARTS:-floor device idle underruns}

[ "${ENGINE:-1}" = 0 ] || "$bench" engine

figures() {
    for part in $parts; do
        case $part in
            floor)
                "$bench" floor "${FLOOR_PRESSES:-80}" "${FRAMES:-256}"
                if [ -n "${on_pipewire:-}" ]; then
                    "$bench" floor-pipewire "${FLOOR_PRESSES:-80}" "${FRAMES:-256}"
                fi
                ;;
            device) "$bench" device "${PRESSES:-120}" "${CHANGES:-20}" "${LONG_PRESSES:-24}" \
                "${LONG_PAUSE_MS:-2500}" "${FRAMES:-0}" ;;
            idle) "$bench" idle "${IDLE_SECONDS:-5}" "${FRAMES:-0}" ;;
            underruns) "$bench" underruns "${UNDERRUN_SECONDS:-60}" "${LOAD:-6}" "${FRAMES:-0}" ;;
        esac
    done
}

pulse='' pulse_dir='' pw_dir=''
cleanup() {
    if [ -n "$pulse" ]; then
        kill "$pulse" 2>/dev/null || true
        wait "$pulse" 2>/dev/null || true
    fi
    [ -z "$pw_dir" ] || "$scripts/pipewire-session.sh" stop "$pw_dir"
    rm -rf "$pulse_dir" "$pw_dir"
}
trap cleanup EXIT

if [[ " $routes " == *" pulse "* ]]; then
    if command -v pulseaudio >/dev/null; then
        pulse_dir=$(mktemp -d)
        (
            export XDG_RUNTIME_DIR=$pulse_dir PULSE_RUNTIME_PATH=$pulse_dir/pulse HOME=$pulse_dir
            exec pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=no \
                --load="module-native-protocol-unix" \
                --load="module-null-sink sink_name=lirovane_bench rate=48000" \
                --load="module-always-sink" >"$pulse_dir/pulse.log" 2>&1
        ) &
        pulse=$!
        (
            export XDG_RUNTIME_DIR=$pulse_dir PULSE_RUNTIME_PATH=$pulse_dir/pulse HOME=$pulse_dir
            for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
            pactl set-default-sink lirovane_bench
            echo "== PulseAudio $(pulseaudio --version | cut -d' ' -f2), SDL_AUDIODRIVER=pulseaudio"
            export SDL_AUDIODRIVER=pulseaudio LIROVANE_SERVER_PIDS=$pulse
            figures
        )
        kill "$pulse"
        wait "$pulse" 2>/dev/null || true
        pulse=
    else
        echo "pulseaudio not installed: its figures skipped"
    fi
fi

if [[ " $routes " == *"pipewire"* ]]; then
    if command -v pipewire >/dev/null; then
        pw_dir=$(mktemp -d)
        session=$("$scripts/pipewire-session.sh" start "$pw_dir")
        version=$(pipewire --version | sed -n 's/.*libpipewire \([0-9.]*\).*/\1/p' | head -n 1)
        if [[ " $routes " == *" pipewire-default "* ]]; then
            (
                eval "$session"
                unset SDL_AUDIODRIVER
                on_pipewire=1
                echo "== PipeWire $version, SDL_AUDIODRIVER unset (the program's own stream)"
                figures
            )
        fi
        if [[ " $routes " == *" pipewire-native "* ]]; then
            (
                eval "$session"
                export SDL_AUDIODRIVER=pipewire
                echo "== PipeWire $version, SDL_AUDIODRIVER=pipewire (SDL's pipewire driver)"
                figures
            )
        fi
    else
        echo "pipewire not installed: its figures skipped"
    fi
fi
