#!/usr/bin/env bash
# Runs a command on a virtual display of its own and stops the display afterwards.
#   with_display.sh [-s WIDTHxHEIGHTxDEPTH] <command> [args...]
# Each run draws a display number of its own and starts Xvfb on it; Xvfb refuses a number that is
# taken and writes it to fd 3 once it accepts clients, so runs started side by side never race
# for the same display (as "xvfb-run -a" can).
set -euo pipefail
SCREEN=1280x800x24
if [ "${1:-}" = "-s" ]; then
    SCREEN=$2
    shift 2
fi
XVFB_DIR=$(mktemp -d)
XVFB=""
stop_xvfb() {
    if [ -n "$XVFB" ]; then
        kill "$XVFB" 2>/dev/null || true
        wait "$XVFB" 2>/dev/null || true
    fi
    XVFB=""
}
trap 'stop_xvfb; rm -rf "$XVFB_DIR"' EXIT
trap "exit 143" TERM
trap "exit 130" INT

# Waits until the Xvfb just started has written its display number (it does once it accepts
# clients); prints the number, or nothing when the server ended (display taken) or stayed silent.
wait_for_number() {
    for _ in $(seq 1 300); do
        kill -0 "$XVFB" 2>/dev/null || return 0
        # The number is complete once its line ends.
        if [ "$(tail -c 1 "$XVFB_DIR/display" 2>/dev/null | od -An -c | tr -d ' ')" = '\n' ]; then
            head -n 1 "$XVFB_DIR/display"
            return 0
        fi
        sleep 0.1
    done
}

# A display number drawn at random from a wide range rather than the lowest free one: a server
# that is still shutting down on a low number (the previous test's) can leave the next server of
# that number unreachable for a moment, and clients started then fail at once. -noreset keeps the
# server's listening sockets as they are when its last client leaves.
DISPLAY_NUMBER=
for _ in $(seq 1 20); do
    number=$(( (RANDOM * 32768 + RANDOM + $$) % 9000 + 1000 ))
    : >"$XVFB_DIR/display"
    Xvfb ":$number" -displayfd 3 -screen 0 "$SCREEN" -nolisten tcp -noreset \
        3>"$XVFB_DIR/display" >"$XVFB_DIR/xvfb.log" 2>&1 &
    XVFB=$!
    DISPLAY_NUMBER=$(wait_for_number)
    # A client must get through before the display is handed on.
    if [ -n "$DISPLAY_NUMBER" ] && xdpyinfo -display ":$DISPLAY_NUMBER" >/dev/null 2>&1; then
        break
    fi
    DISPLAY_NUMBER=
    stop_xvfb
done
if [ -z "$DISPLAY_NUMBER" ]; then
    echo "Xvfb did not start:" >&2
    cat "$XVFB_DIR/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$DISPLAY_NUMBER"
status=0
"$@" || status=$?
exit "$status"
