#!/bin/sh
# window_icon_check.sh <installed program> <installed desktop entry> <scratch folder>
# Starts the installed program on an X server of its own and checks that the start window and
# then the main window carry the 32 x 32 program icon (_NET_WM_ICON) and the WM_CLASS that the
# desktop entry's StartupWMClass names. Ends the program and the X server it started.
set -u
program=$1 desktop=$2 home=$3

for tool in Xvfb xdotool xprop; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool not found (run scripts/install-deps.sh)"; exit 1; }
done
[ -x "$program" ] || { echo "FAIL: $program is not installed"; exit 1; }
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$wm_class" ] || { echo "FAIL: $desktop names no StartupWMClass"; exit 1; }

rm -rf "$home" && mkdir -p "$home/config" "$home/runtime" && chmod 700 "$home/runtime"
xvfb_pid= program_pid=
stop() {  # <pid>: asks the process to end, and ends it for sure if it has not after 3 s
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null || return 0
    for _ in $(seq 30); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
cleanup() { stop "$program_pid"; stop "$xvfb_pid"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$home/display" 2>"$home/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$home/display" ] && break; sleep 0.1; done
[ -s "$home/display" ] || fail "Xvfb did not start: $(cat "$home/xvfb.log")"
DISPLAY=:$(cat "$home/display")
export DISPLAY

env QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" \
    SDL_AUDIODRIVER=dummy "$program" >"$home/program.log" 2>&1 &
program_pid=$!

# Prints the id of the program's one visible window other than $1, once there is one.
wait_window() {
    for _ in $(seq 100); do
        for w in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null); do
            [ "$w" != "$1" ] && { echo "$w"; return 0; }
        done
        sleep 0.1
    done
    return 1
}

check_window() {  # <what> <window id>
    xprop -id "$2" _NET_WM_ICON | head -n 3 | grep -q 'Icon (32 x 32)' ||
        fail "the $1 carries no 32 x 32 icon: $(xprop -id "$2" _NET_WM_ICON | head -c 200)"
    xprop -id "$2" WM_CLASS | grep -q "\"$wm_class\"\$" ||
        fail "the $1's WM_CLASS is not \"$wm_class\": $(xprop -id "$2" WM_CLASS)"
    echo "ok: the $1 carries the program icon and WM_CLASS \"$wm_class\""
}

start=$(wait_window none) || fail "no start window appeared: $(cat "$home/program.log")"
check_window "start window" "$start"

# A click on the title opens the main window.
xdotool mousemove --window "$start" 200 140 click 1
main=$(wait_window "$start") || fail "no main window after a click on the start window"
check_window "main window" "$main"
