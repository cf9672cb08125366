#!/usr/bin/env bash
# The microphone heard at the speakers, on a private PipeWire (scripts/pipewire-session.sh) whose
# virtual microphone is fed clicks by pw-play. One two-channel recording takes the microphone's
# output (left) and the sink's monitor (right) in the same graph cycles, so each click's delay
# is read on one clock, to the sample. First PipeWire's own loopback between the same two nodes
# (the floor), then the program hearing the microphone (echo off, then on); then breaks in a
# steady tone sung through the program, idle and with LOAD busy processes. Every process it
# starts it ends by its pid.
#
#   bench/microphone/run.sh [build folder]
#
# SECONDS_EACH (30) times each click run, TONE_SECONDS (60) each breaks run, LOAD (15) the busy
# processes; BUSY_LIST ("0 LOAD") the loads the breaks are counted under.
set -euo pipefail
build=${1:-build}
bench="$build/bench/microphone/bench_microphone"
breaks="$build/bench/peers/bench_breaks"
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
seconds=${SECONDS_EACH:-30}
tone_seconds=${TONE_SECONDS:-60}
load=${LOAD:-15}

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

"$bench" clicks "$dir/clicks.wav" "$seconds"
"$bench" tone "$dir/tone.wav" "$((tone_seconds + 10))"
session=$("$scripts/pipewire-session.sh" start "$dir/pw")
session_started=1
eval "$session"
unset SDL_AUDIODRIVER

# Waits until the port exists (a new node's ports appear a moment after it), then links.
link() {
    for _ in $(seq 100); do
        pw-link "$1" "$2" 2>/dev/null && return 0
        sleep 0.05
    done
    echo "could not link $1 to $2" >&2
    return 1
}

# Plays file into the microphone, recording both ends; prints each click's delay.
time_clicks() {  # label file
    local label=$1 file=$2 recorder player
    pw-record --target 0 -P '{ node.name = "lirovane_timing" }' --channels 2 --format f32 \
        --rate 48000 --latency 128 "$dir/timing.wav" &
    recorder=$!
    pids+=($recorder)
    link "$LIROVANE_MIC:capture_MONO" lirovane_timing:input_FL
    link lirovane_bench:monitor_FL lirovane_timing:input_FR
    pw-play --target 0 -P '{ node.name = "lirovane_feed" }' --latency 128 "$file" &
    player=$!
    pids+=($player)
    link lirovane_feed:output_MONO "$LIROVANE_MIC_INPUT"
    wait "$player" || true
    kill "$recorder" 2>/dev/null || true
    wait "$recorder" 2>/dev/null || true
    printf '%-28s ' "$label"
    "$bench" delays "$dir/timing.wav" || true
}

# The floor: PipeWire's own loopback from the microphone to the sink.
pw-loopback -n lirovane_loopback -c 1 -m '[ MONO ]' -C "$LIROVANE_MIC" -P lirovane_bench \
    --capture-props='{ node.latency = 128/48000 }' \
    --playback-props='{ node.latency = 128/48000 }' >/dev/null 2>&1 &
loopback=$!
pids+=($loopback)
sleep 1
time_clicks "pw-loopback (the floor)" "$dir/clicks.wav"
kill "$loopback"
wait "$loopback" 2>/dev/null || true

# The program on its own PipeWire streams, echo off and on; then through pipewire-pulse, as
# SDL's PulseAudio driver plays and captures where PulseAudio is the server.
for run in "0 " "1 " "0 pulseaudio"; do
    read -r echo driver <<<"$run"
    env ${driver:+SDL_AUDIODRIVER=$driver} "$bench" hear $((seconds + 4)) "$echo" \
        >"$dir/hear.txt" 2>/dev/null &
    hearing=$!
    pids+=($hearing)
    sleep 2
    time_clicks "the program, echo $echo${driver:+, $driver}" "$dir/clicks.wav"
    wait "$hearing" || true
    sed 's/^/    /' "$dir/hear.txt"
done

# Breaks in a tone sung into the microphone, at the sink: through PipeWire's own loopback (what
# the feeding and the graph lose by themselves) and through the program, idle and busy.
start_loopback() {
    pw-loopback -n lirovane_loopback -c 1 -m '[ MONO ]' -C "$LIROVANE_MIC" -P lirovane_bench \
        --capture-props='{ node.latency = 128/48000 }' \
        --playback-props='{ node.latency = 128/48000 }' >/dev/null 2>&1 &
    hearing=$!
    pids+=($hearing)
}
start_program() {
    "$bench" hear $((tone_seconds + 6)) 0 >"$dir/hear.txt" 2>/dev/null &
    hearing=$!
    pids+=($hearing)
}
tone_breaks() {  # label start-function busy
    local label=$1 start=$2 busy=$3 hogs=() player counter recorder
    : >"$dir/hear.txt"
    for _ in $(seq "$busy"); do
        bash -c 'while :; do :; done' &
        hogs+=($!)
        pids+=($!)
    done
    "$start"
    sleep 2
    pw-play --target 0 -P '{ node.name = "lirovane_feed" }' --latency 128 "$dir/tone.wav" &
    player=$!
    pids+=($player)
    link lirovane_feed:output_MONO "$LIROVANE_MIC_INPUT"
    sleep 1
    mkfifo "$dir/monitor"
    "$breaks" count "$tone_seconds" <"$dir/monitor" >"$dir/breaks.txt" &
    counter=$!
    pids+=($counter)
    parec --raw --format=float32le --channels=2 --rate=48000 --latency-msec=20 \
        --device=lirovane_bench.monitor >"$dir/monitor" &
    recorder=$!
    pids+=($recorder)
    wait "$counter" || true
    kill "$recorder" "$player" 2>/dev/null || true
    wait "$recorder" "$player" 2>/dev/null || true
    rm -f "$dir/monitor"
    if [ "$start" = start_loopback ]; then
        kill "$hearing" 2>/dev/null || true
    fi
    wait "$hearing" 2>/dev/null || true
    for hog in "${hogs[@]}"; do kill "$hog"; done
    for hog in "${hogs[@]}"; do wait "$hog" 2>/dev/null || true; done
    printf 'tone, %-22s %2d busy: %s %s\n' "$label" "$busy" "$(cat "$dir/breaks.txt")" \
        "$(sed 's/.*; /; /' "$dir/hear.txt")"
}
for busy in ${BUSY_LIST:-0 $load}; do
    tone_breaks "pw-loopback (the floor)" start_loopback "$busy"
    tone_breaks "the program" start_program "$busy"
done
