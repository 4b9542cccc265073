#!/usr/bin/env bash
# CPU time the desktop client spends while nothing happens on screen: the sign-in form of a
# fresh profile (its login field focused, the cursor in it) and the rooms list of a stored
# session, each measured over WINDOW seconds once SETTLE seconds have passed after its first
# frame. Runs under its own virtual display, session bus and throwaway keyring, against a local
# zelto-server on a scratch data folder, as bench/startup_memory.sh does.
#
# Usage: bench/idle_cpu.sh BUILD_DIR
# Environment: WINDOW (30), SETTLE (12: the text cursor rests 10 s after the last input),
#              RUNS (1)
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
if [ -z "${ZELTO_IDLE_INNER:-}" ]; then
    export ZELTO_IDLE_INNER=1
    exec bash "$(dirname "$0")/../tests/support/with_display.sh" -s 1280x800x24 \
        dbus-run-session -- bash "$0" "$@"
fi

BUILD=$(cd "$1" && pwd)
WINDOW=${WINDOW:-30}
SETTLE=${SETTLE:-12}
RUNS=${RUNS:-1}
ZELTO=$BUILD/client/zelto
SERVER=$BUILD/server/zelto-server
STORE=$BUILD/bench/store_session
for bin in "$ZELTO" "$SERVER" "$STORE"; do
    [ -x "$bin" ] || { echo "missing $bin: build it first" >&2; exit 1; }
done

export LC_ALL=C.UTF-8
umask 077
WORK=$(mktemp -d)
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache \
    XDG_DATA_HOME=$WORK/data
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"

SERVER_PID=""
KEYRING_PID=""
APP_PID=""
cleanup() {
    for pid in "$APP_PID" "$SERVER_PID" "$KEYRING_PID"; do
        [ -n "$pid" ] && kill "$pid" 2> /dev/null && wait "$pid" 2> /dev/null
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

printf %s idle-bench |
    gnome-keyring-daemon --foreground --unlock --components=secrets > /dev/null 2>&1 &
KEYRING_PID=$!
for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2> /dev/null |
        grep -q 'boolean true' && break
    sleep 0.05
done

"$SERVER" --listen 127.0.0.1:0 --data "$WORK/server" --password-cost minimal --no-request-log \
    > "$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 100); do
    grep -q "listening on" "$WORK/server.log" && break
    sleep 0.1
done
PORT=$(grep -o 'https://127.0.0.1:[0-9]*' "$WORK/server.log" | head -1 | cut -d: -f3)
[ -n "$PORT" ] || { cat "$WORK/server.log" >&2; exit 1; }
CA=$WORK/server/tls/ca.pem
CONF=$WORK/zelto.conf
printf '[server]\nhost=localhost:%s\nca_file=%s\n' "$PORT" "$CA" > "$CONF"
API="https://localhost:$PORT/zelto/api/v2.php"
api() { curl -sS --fail-with-body --cacert "$CA" -H 'Content-Type: application/json' "$@"; }
api -d '{"login":"idle","password":"idle-pass","nick":"Покой"}' \
    "$API?action=auth&sub=register" > /dev/null
api -d '{"login":"idle","password":"idle-pass"}' "$API?action=auth&sub=login" |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["data"]["token"])' > "$WORK/token"
printf 'Authorization: Bearer %s\n' "$(cat "$WORK/token")" > "$WORK/auth.header"
for i in $(seq -w 1 10); do
    api -H @"$WORK/auth.header" -d "{\"type\":\"group\",\"code\":\"idle-room-$i\"}" \
        "$API?action=rooms" > /dev/null
done
"$STORE" --config "$CONF" --profile idle-rooms < "$WORK/token"

ticks() { awk '{ print $14 + $15 }' "/proc/$APP_PID/stat"; }
# idle LABEL SCREEN ARGS...: starts the client, waits for SCREEN's first frame, lets it settle,
# then prints the CPU seconds spent over WINDOW seconds.
idle() {
    local label=$1 screen=$2 log=$WORK/app.log
    shift 2
    : > "$log"
    ZELTO_TRACE_FRAMES=1 "$ZELTO" --config "$CONF" "$@" > /dev/null 2> "$log" &
    APP_PID=$!
    for _ in $(seq 3000); do
        grep -q "first frame: $screen " "$log" && break
        kill -0 "$APP_PID" 2> /dev/null || { cat "$log" >&2; exit 1; }
        sleep 0.01
    done
    grep -q "first frame: $screen " "$log" || { echo "no $screen frame" >&2; cat "$log" >&2; exit 1; }
    sleep "$SETTLE"
    local before after
    before=$(ticks)
    sleep "$WINDOW"
    after=$(ticks)
    kill "$APP_PID" 2> /dev/null || true
    wait "$APP_PID" 2> /dev/null || true
    APP_PID=""
    awk -v b="$before" -v a="$after" -v hz="$(getconf CLK_TCK)" -v l="$label" -v w="$WINDOW" \
        'BEGIN { printf "%-34s %6.2f s CPU over %d s\n", l, (a - b) / hz, w }'
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
for run in $(seq "$RUNS"); do
    idle "sign-in form (run $run)" sign-in/form --profile "idle-new-$run"
    idle "rooms list (run $run)" rooms/list --profile idle-rooms
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
