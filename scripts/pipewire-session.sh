#!/usr/bin/env bash
# A private PipeWire sound server for benches and tests, without systemd and away from the
# user's own: pipewire, wireplumber and pipewire-pulse on a runtime folder of their own, with a
# null sink (and its monitor) as the only output, a virtual microphone as the only source, and a
# D-Bus session bus of their own for wireplumber.
#
#   eval "$(scripts/pipewire-session.sh start DIR)"   starts it in DIR (made if missing) and
#                                                     prints the environment its clients need
#   scripts/pipewire-session.sh stop DIR              ends what start started there
#
# SINK (lirovane_bench) names the sink, MIC (lirovane_mic) the microphone, and RATE (48000) sets
# their rate. The processes are recorded in DIR/pids with their start times, and stop ends
# exactly those: a pid that has since gone to another process is left alone.
#
# The microphone is a mono null sink that is a source: what is played into its input port comes
# out of it as if sung into it. Nothing is linked to that port by the session manager; a client
# feeds it by linking a stream of its own there, the port named by LIROVANE_MIC_INPUT, once the
# stream's port is there:
#   pw-play --target 0 -P node.name=feed tone.wav &
#   pw-link feed:output_MONO "$LIROVANE_MIC_INPUT"
# and ends that player itself, by its pid.
set -euo pipefail

usage() {
    echo "usage: $0 start|stop DIR" >&2
    exit 2
}
[ $# -eq 2 ] || usage
action=$1
dir=$2
sink=${SINK:-lirovane_bench}
mic=${MIC:-lirovane_mic}
rate=${RATE:-48000}

# The start time of pid in clock ticks since boot (field 22 of its stat), empty if it is gone.
started_at() {
    [ -r "/proc/$1/stat" ] || return 0
    # The command name in parentheses may hold spaces: count fields after its closing one.
    sed -E 's/^.*\) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f20
}

remember() {
    echo "$1 $(started_at "$1") $2" >>"$dir/pids"
}

stop_all() {
    [ -f "$dir/pids" ] || return 0
    # Last started first: the clients go before the server they talk to.
    tac "$dir/pids" | while read -r pid start name; do
        if [ -z "$start" ] || [ "$(started_at "$pid")" != "$start" ]; then
            continue
        fi
        kill -TERM "$pid" 2>/dev/null || continue
        for _ in $(seq 50); do
            [ "$(started_at "$pid")" = "$start" ] || continue 2
            sleep 0.1
        done
        echo "$name ($pid) did not end on SIGTERM; killing it" >&2
        kill -KILL "$pid" 2>/dev/null || true
    done
    rm -f "$dir/pids"
}

start_all() {
    for tool in pipewire wireplumber pipewire-pulse pactl pw-metadata dbus-daemon; do
        command -v "$tool" >/dev/null || {
            echo "$tool is not installed (scripts/install-deps.sh)" >&2
            exit 1
        }
    done
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    [ ! -s "$dir/pids" ] || {
        echo "a session already runs in $dir" >&2
        exit 1
    }
    chmod 700 "$dir"
    mkdir -p "$dir/config/pipewire/pipewire.conf.d" "$dir/state" "$dir/data" "$dir/pulse"

    # The sink drives the graph itself (its own timer), so no sound card is needed; a high
    # priority makes it wireplumber's default even if a card turned up. The microphone is a null
    # sink as well: it drives what captures from it on a timer of its own, apart from the sink.
    cat >"$dir/config/pipewire/pipewire.conf.d/50-null-sink.conf" <<EOF
context.properties = {
    default.clock.rate = $rate
}
context.objects = [
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = "$sink"
            node.description = "Lirovane bench sink"
            media.class = Audio/Sink
            audio.position = [ FL FR ]
            audio.rate = $rate
            monitor.channel-volumes = true
            priority.driver = 3000
            priority.session = 3000
            object.linger = true
        }
    }
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = "$mic"
            node.description = "Lirovane bench microphone"
            media.class = Audio/Source/Virtual
            audio.position = [ MONO ]
            audio.rate = $rate
            priority.session = 3000
            object.linger = true
        }
    }
]
EOF

    export XDG_RUNTIME_DIR=$dir PIPEWIRE_RUNTIME_DIR=$dir PULSE_RUNTIME_PATH=$dir/pulse
    export XDG_CONFIG_HOME=$dir/config XDG_STATE_HOME=$dir/state XDG_DATA_HOME=$dir/data
    export HOME=$dir
    unset PIPEWIRE_REMOTE PULSE_SERVER PIPEWIRE_CONFIG_DIR DISPLAY
    : >"$dir/pids"
    # An error from here on ends what was started so far.
    trap 'stop_all' ERR

    local bus
    bus=$(dbus-daemon --session --address="unix:path=$dir/bus" --nopidfile --fork --print-pid)
    remember "$bus" dbus-daemon
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/bus

    # setsid: the servers leave with stop, not with the terminal or the caller's process group.
    setsid pipewire >"$dir/pipewire.log" 2>&1 </dev/null &
    remember $! pipewire
    for _ in $(seq 50); do [ -S "$dir/pipewire-0" ] && break; sleep 0.1; done
    [ -S "$dir/pipewire-0" ] || {
        echo "pipewire did not start; see $dir/pipewire.log" >&2
        false
    }
    setsid wireplumber >"$dir/wireplumber.log" 2>&1 </dev/null &
    remember $! wireplumber
    setsid pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 </dev/null &
    remember $! pipewire-pulse
    local ready=
    for _ in $(seq 100); do
        if pactl list short sinks 2>/dev/null | grep -q "$sink"; then
            ready=1
            break
        fi
        sleep 0.1
    done
    [ -n "$ready" ] || {
        echo "the null sink did not appear; see the logs in $dir" >&2
        tail -n 20 "$dir"/*.log >&2
        false
    }
    pactl set-default-sink "$sink"
    pactl set-default-source "$mic"
    # The sink and the microphone exist as soon as pipewire runs, but streams are linked by
    # wireplumber: ready is when it has chosen both as the defaults, which it does once its
    # policy runs.
    local defaults
    ready=
    for _ in $(seq 300); do
        defaults=$(pw-metadata -n default 0 2>/dev/null || true)
        if grep -q "key:'default.audio.sink' value:'[^']*\"$sink\"" <<<"$defaults" &&
            grep -q "key:'default.audio.source' value:'[^']*\"$mic\"" <<<"$defaults"; then
            ready=1
            break
        fi
        sleep 0.1
    done
    [ -n "$ready" ] || {
        echo "wireplumber did not take the null sink and the microphone as the defaults;" \
            "see the logs in $dir" >&2
        echo "$defaults" >&2
        tail -n 20 "$dir"/*.log >&2
        false
    }
    trap - ERR

    printf 'export XDG_RUNTIME_DIR=%q PIPEWIRE_RUNTIME_DIR=%q PULSE_RUNTIME_PATH=%q\n' \
        "$dir" "$dir" "$dir/pulse"
    printf 'export DBUS_SESSION_BUS_ADDRESS=%q HOME=%q\n' "unix:path=$dir/bus" "$dir"
    printf 'export LIROVANE_MIC=%q LIROVANE_MIC_INPUT=%q\n' "$mic" "$mic:input_MONO"
    printf 'export LIROVANE_SERVER_PIDS=%q\n' "$(awk '$3 != "dbus-daemon" {print $1}' "$dir/pids" | xargs)"
}

case $action in
    start) start_all ;;
    stop) stop_all ;;
    *) usage ;;
esac
