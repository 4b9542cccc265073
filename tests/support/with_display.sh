#!/usr/bin/env bash
# Runs a command on a virtual display of its own and stops the display afterwards.
#   with_display.sh [-s WIDTHxHEIGHTxDEPTH] <command> [args...]
# Xvfb picks a free display number itself and writes it to fd 3 once it accepts clients, so
# runs started side by side never race for the same display (as "xvfb-run -a" can).
set -euo pipefail
SCREEN=1280x800x24
if [ "${1:-}" = "-s" ]; then
    SCREEN=$2
    shift 2
fi
XVFB_DIR=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "$SCREEN" -nolisten tcp 3>"$XVFB_DIR/display" \
    >"$XVFB_DIR/xvfb.log" 2>&1 &
XVFB=$!
stop_xvfb() {
    kill "$XVFB" 2>/dev/null || true
    wait "$XVFB" 2>/dev/null || true
    rm -rf "$XVFB_DIR"
}
trap stop_xvfb EXIT
trap "exit 143" TERM
trap "exit 130" INT
DISPLAY_NUMBER=
for _ in $(seq 1 300); do
    if ! kill -0 "$XVFB" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$XVFB_DIR/xvfb.log" >&2
        exit 1
    fi
    # The number is complete once its line ends.
    if [ "$(tail -c 1 "$XVFB_DIR/display" 2>/dev/null | od -An -c | tr -d ' ')" = '\n' ]; then
        DISPLAY_NUMBER=$(head -n 1 "$XVFB_DIR/display")
        break
    fi
    sleep 0.1
done
if [ -z "$DISPLAY_NUMBER" ]; then
    echo "Xvfb gave no display number" >&2
    exit 1
fi
export DISPLAY=":$DISPLAY_NUMBER"
status=0
"$@" || status=$?
exit "$status"
