#!/usr/bin/env bash
# Start-up time and memory of the desktop client, side by side with a bare Qt Quick window
# (bench/bare_window: one QML Window with one Text, same Qt, same render loop, same size).
#
# Everything runs under its own virtual display, session bus and unlocked throwaway keyring,
# against a local zelto-server on a scratch data folder:
#   a. bare window:  exec -> first swapped frame
#   b. client, fresh profile (nobody signed in, the connection check succeeds):
#      exec -> first frame of the sign-in screen (its connection-check view) and of its form;
#      also of the progress page before it, when the session check outlasts the first frame
#   c. client with a stored session of an account with ROOMS (50) rooms:
#      exec -> first frame of the rooms screen and first frame with the rooms list
#   memory: VmRSS of the bare window and of the client on the filled rooms list (and on the
#      sign-in form), read SETTLE seconds after that frame; then the first room (ROOM_TEXTS
#      messages and ROOM_PICTURES pictures of 1200x900) is opened with a click on its row and
#      VmRSS read SETTLE + 2 seconds after its first frame, and again SETTLE + 2 seconds after
#      leaving it with Escape (what a closed room gives back).
# The programs report their frames with the opt-in trace ZELTO_TRACE_FRAMES=1 (one line per
# change of the visible screen, stamped with the wall clock at the swap); the script reads the
# clock just before exec. Runs are interleaved (a, b, c, a, b, c, ...) so that load from other
# work on the machine spreads evenly; a first round warms the caches and is not counted.
#
# Usage: bench/startup_memory.sh BUILD_DIR
# Environment: RUNS (7), SETTLE (2, seconds before VmRSS is read), ROOMS (50), ROOM_TEXTS (40),
#   ROOM_PICTURES (4), SPLIT (1: also print bench/memory_split.py's split of the bare window,
#   the rooms list and the open room in every counted round; with SPLIT_LIBS=1 also per file),
#   SHOTS (a folder: screenshots of the rooms list and of the open room in the first counted
#   round, rooms.png and room.png, taken with ImageMagick's import), STEPS (1: also print, for
#   every counted round, the client's start steps and frames as ms since exec), LOGS (a folder:
#   every program's output is copied there, named by program and round)
# Needs the targets zelto, zelto-server, bare_window and store_session in BUILD_DIR, and
# Xvfb, dbus-run-session, gnome-keyring-daemon, curl, python3, xdotool and ImageMagick's convert.
# Pin it to bench cores with taskset (the display, the programs and the server inherit it); the
# software renderer's thread count follows LP_NUM_THREADS, the same for both programs.
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
if [ -z "${ZELTO_STARTUP_INNER:-}" ]; then
    export ZELTO_STARTUP_INNER=1
    # A display of its own (Xvfb picks a free number: runs side by side never share one).
    exec bash "$(dirname "$0")/../tests/support/with_display.sh" -s 1280x800x24 \
        dbus-run-session -- bash "$0" "$@"
fi

BUILD=$(cd "$1" && pwd)
RUNS=${RUNS:-7}
SETTLE=${SETTLE:-2}
ROOMS=${ROOMS:-50}
ROOM_TEXTS=${ROOM_TEXTS:-40}
ROOM_PICTURES=${ROOM_PICTURES:-4}
ZELTO=$BUILD/client/zelto
SERVER=$BUILD/server/zelto-server
BARE=$BUILD/bench/bare_window
STORE=$BUILD/bench/store_session
for bin in "$ZELTO" "$SERVER" "$BARE" "$STORE"; do
    [ -x "$bin" ] || { echo "missing $bin: build it first" >&2; exit 1; }
done

# C.UTF-8: a dot in $EPOCHREALTIME, and the trace lines' emoji pass unchanged.
export LC_ALL=C.UTF-8
umask 077
WORK=$(mktemp -d)
# Nothing of a real desktop session is read or written: configuration, caches, keyring.
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache \
    XDG_DATA_HOME=$WORK/data
# A runtime folder of its own as well: the single-instance socket lives there, and a bench run
# beside another one (same profile names) must not hand its starts over to the other's client.
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"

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

# --- keyring: in the foreground, so that its process id is ours to stop ---
printf %s startup-bench |
    gnome-keyring-daemon --foreground --unlock --components=secrets > /dev/null 2>&1 &
KEYRING_PID=$!
secrets_owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2> /dev/null |
        grep -q 'boolean true'
}
for _ in $(seq 100); do
    secrets_owned && break
    sleep 0.05
done
secrets_owned || { echo "the keyring did not start" >&2; exit 1; }

# --- server, an account with ROOMS rooms, and its session stored for the client profile ---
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
api -d '{"login":"startup","password":"startup-pass","nick":"Старт"}' \
    "$API?action=auth&sub=register" > /dev/null
# The token stays in files readable only by us: never on a command line.
api -d '{"login":"startup","password":"startup-pass"}' "$API?action=auth&sub=login" |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["data"]["token"])' > "$WORK/token"
printf 'Authorization: Bearer %s\n' "$(cat "$WORK/token")" > "$WORK/auth.header"
for i in $(seq -f %02g 1 "$ROOMS"); do
    api -H @"$WORK/auth.header" -d "{\"type\":\"group\",\"code\":\"startup-room-$i\"}" \
        "$API?action=rooms" > /dev/null
done
ROOMS=$(api -H @"$WORK/auth.header" "$API?action=rooms" |
    python3 -c 'import json, sys; print(len(json.load(sys.stdin)["data"]["rooms"]))')
HAVE=$(api -H @"$WORK/auth.header" "$API?action=rooms" |
    python3 -c 'import json, sys; print(len(json.load(sys.stdin)["data"]["rooms"]))')
[ "$HAVE" = "$ROOMS" ] || { echo "the account has $HAVE rooms, not $ROOMS" >&2; exit 1; }
# The first room gets texts and pictures; its latest activity puts it on the list's first row.
send() {
    api -H @"$WORK/auth.header" -d "$1" "$API?action=messages" > /dev/null
}
for i in $(seq "$ROOM_TEXTS"); do
    send "{\"code\":\"startup-room-01\",\"type\":\"text\",\"content\":\"Сообщение $i: немного текста, чтобы строка была похожа на настоящую.\"}"
done
for i in $(seq "$ROOM_PICTURES"); do
    convert -seed "$i" -size 1200x900 plasma:fractal "$WORK/picture$i.png"
    url=$(curl -sS --fail-with-body --cacert "$CA" -H @"$WORK/auth.header" \
        -F "file=@$WORK/picture$i.png;type=application/octet-stream" "$API?action=upload" |
        python3 -c 'import json, sys; print(json.load(sys.stdin)["data"]["url"])')
    send "{\"code\":\"startup-room-01\",\"type\":\"image\",\"content\":\"$url\",\"file_url\":\"$url\",\"file_name\":\"picture$i.png\",\"file_size\":1000}"
done
"$STORE" --config "$CONF" --profile startup-rooms < "$WORK/token"

# --- one measured start ---
# launch LOG CMD...: starts CMD with the frame trace on; the clock is read just before exec.
launch() {
    local log=$1
    shift
    : > "$log"
    (
        export ZELTO_TRACE_FRAMES=1
        printf '%s\n' "$EPOCHREALTIME" > "$log.t0"
        exec "$@"
    ) > /dev/null 2> "$log" &
    APP_PID=$!
}
# frame_at LOG SCREEN: the wall-clock ms of the first frame whose screen starts with SCREEN.
frame_at() {
    awk -v s="$2" '/first frame: / && index($(NF - 1), s) == 1 { print $NF; exit }' "$1"
}
# wait_frame LOG SCREEN: waits (up to 60 s) until that frame is reported.
wait_frame() {
    for _ in $(seq 6000); do
        [ -n "$(frame_at "$1" "$2")" ] && return 0
        kill -0 "$APP_PID" 2> /dev/null || break
        sleep 0.01
    done
    echo "no frame of \"$2\" reported; the program's output:" >&2
    cat "$1" >&2
    exit 1
}
# since_exec LOG SCREEN: ms from exec to that frame.
since_exec() {
    awk -v t0="$(cat "$1.t0")" -v t="$(frame_at "$1" "$2")" 'BEGIN { printf "%d", t - t0 * 1000 }'
}
# cpu_ms: user + system CPU time of the running program so far (all its threads), in ms; read
# right after a frame was reported, it counts what the program spent to get there on a machine
# whose other load stretches the wall-clock figures.
cpu_ms() {
    awk -v hz="$(getconf CLK_TCK)" '{ printf "%d", ($14 + $15) * 1000 / hz }' "/proc/$APP_PID/stat"
}
# rss: the resident set of the running program in KiB, after SETTLE seconds.
rss() {
    sleep "$SETTLE"
    awk '/^VmRSS:/ { print $2 }' "/proc/$APP_PID/status"
}
# rss_parts: anonymous / file-backed / shared-memory parts of the resident set in KiB.
rss_parts() {
    awk '/^RssAnon:|^RssFile:|^RssShmem:/ { printf "%s ", $2 }' "/proc/$APP_PID/status"
}
# steps LOG LABEL: the start steps and first frames of a client run, as ms since exec (STEPS=1).
steps() {
    [ "${STEPS:-0}" = 1 ] || return 0
    awk -v t0="$(cat "$1.t0")" -v label="$2" '
        /⏱️ step: |🖼️ first frame: / { line = line sprintf(" %s %d", $(NF - 1), $NF - t0 * 1000) }
        END { print "    " label ":" line }' "$1" >> "$WORK/steps.$round"
}
# split LABEL: the memory split of the running program (with SPLIT=1), kept for the summary.
split() {
    [ "${SPLIT:-0}" = 1 ] || return 0
    python3 "$(dirname "$0")/memory_split.py" ${SPLIT_LIBS:+--libs} "$APP_PID" "$1" >> "$WORK/splits.$round"
}
# shot NAME: the whole display as SHOTS/NAME.png (with SHOTS set, in the first counted round).
shot() {
    [ -n "${SHOTS:-}" ] && [ "$round" = 1 ] || return 0
    mkdir -p "$SHOTS"
    import -window root "$SHOTS/$1.png"
}
stop() {
    kill "$APP_PID" 2> /dev/null || true
    wait "$APP_PID" 2> /dev/null || true
    APP_PID=""
    if [ -n "${LOGS:-}" ] && [ -n "${log:-}" ]; then
        mkdir -p "$LOGS"
        cp "$log" "$log.t0" "$LOGS/" 2> /dev/null || true
    fi
}

RESULTS=$WORK/results
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
: > "$RESULTS"
record() { echo "$1 $2" >> "$RESULTS"; } # metric value

for round in $(seq 0 "$RUNS"); do
    log=$WORK/bare.$round.log
    launch "$log" "$BARE"
    wait_frame "$log" bare
    bare_cpu=$(cpu_ms)
    bare_ms=$(since_exec "$log" bare)
    bare_rss=$(rss)
    bare_parts=$(rss_parts)
    split "bare window"
    stop

    log=$WORK/signin.$round.log
    launch "$log" "$ZELTO" --config "$CONF" --profile "startup-new-$round"
    wait_frame "$log" sign-in/form
    form_cpu=$(cpu_ms)
    # The progress page is drawn only when the session check outlasts the first frame.
    progress_ms=""
    [ -n "$(frame_at "$log" progress)" ] && progress_ms=$(since_exec "$log" progress)
    signin_ms=$(since_exec "$log" sign-in)
    form_ms=$(since_exec "$log" sign-in/form)
    form_rss=$(rss)
    steps "$log" "first run"
    stop

    log=$WORK/rooms.$round.log
    launch "$log" "$ZELTO" --config "$CONF" --profile startup-rooms
    wait_frame "$log" rooms/list
    list_cpu=$(cpu_ms)
    rooms_ms=$(since_exec "$log" rooms)
    list_ms=$(since_exec "$log" rooms/list)
    list_rss=$(rss)
    list_parts=$(rss_parts)
    steps "$log" "relaunch"
    split "rooms list"
    shot rooms
    # the screens drawn on the way to the list, e.g. "progress rooms/list"
    list_path=$(awk '/first frame: / { printf "%s ", $(NF - 1) }' "$log")
    # the first room: opened with a click on its row (the list's first row in the two-pane
    # window), then left again
    xdotool mousemove 180 190 click 1
    wait_frame "$log" chat
    sleep 2
    room_rss=$(rss)
    split "room open"
    shot room
    xdotool key Escape
    sleep 2
    left_rss=$(rss)
    stop

    if [ "$round" = 0 ]; then
        continue # warm-up: disk caches, the keyring's first unlocks
    fi
    echo "round $round: bare ${bare_ms} ms, progress ${progress_ms:--} ms, sign-in ${signin_ms} / form ${form_ms} ms," \
        "rooms ${rooms_ms} / list ${list_ms} ms; RSS bare ${bare_rss} KiB," \
        "sign-in form ${form_rss} KiB, rooms list ${list_rss} KiB, room open ${room_rss} KiB," \
        "room left ${left_rss} KiB; relaunch drew: ${list_path}"
    [ -f "$WORK/splits.$round" ] && sed 's/^/    /' "$WORK/splits.$round"
    [ -f "$WORK/steps.$round" ] && cat "$WORK/steps.$round"
    record start_bare "$bare_ms"
    [ -n "$progress_ms" ] && record start_progress "$progress_ms"
    record start_signin "$signin_ms"
    record start_form "$form_ms"
    record cpu_bare "$bare_cpu"
    record cpu_form "$form_cpu"
    record cpu_list "$list_cpu"
    record start_rooms "$rooms_ms"
    record start_list "$list_ms"
    record rss_bare "$bare_rss"
    record rss_form "$form_rss"
    record rss_list "$list_rss"
    record rss_room "$room_rss"
    record rss_left "$left_rss"
    read -r anon file shmem <<< "$bare_parts"
    record anon_bare "$anon"
    record file_bare "$file"
    record shmem_bare "$shmem"
    read -r anon file shmem <<< "$list_parts"
    record anon_list "$anon"
    record file_list "$file"
    record shmem_list "$shmem"
done

# The render loop and GL driver each program got, from Qt's own report.
info() {
    local log=$WORK/info.log
    (
        export QSG_INFO=1
        launch "$log" "$@"
        wait_frame "$log" "$SCREEN"
        stop
    )
    grep -E 'render loop|GL_RENDERER' "$log" | sed 's/^.*qt\.scenegraph\.general: */    /' |
        sort -u
}
echo
echo "bare window:"
SCREEN=bare info "$BARE"
echo "client:"
SCREEN=sign-in/form info "$ZELTO" --config "$CONF" --profile startup-info

echo
echo "load average before / after the runs: $LOAD_BEFORE / $(cut -d' ' -f1-3 /proc/loadavg)" \
    "($(nproc) cores)"
python3 - "$RESULTS" "$RUNS" "$ROOMS" "$ROOM_TEXTS" "$ROOM_PICTURES" << 'PY'
import statistics, sys
values = {}
for line in open(sys.argv[1]):
    metric, value = line.split()
    values.setdefault(metric, []).append(float(value))
med = {k: statistics.median(v) for k, v in values.items()}
rooms, texts, pictures = sys.argv[3], sys.argv[4], sys.argv[5]

def row(label, metric, unit, base=None):
    v = values.get(metric)
    if not v:
        print(f"{label:<44}{'never drawn':>27}")
        return
    ratio = f"{med[metric] / med[base]:.2f}x" if base else ""
    print(f"{label:<44}{med[metric]:>9.0f}{min(v):>9.0f}{max(v):>9.0f}  {unit:<4}{ratio:>7}")

print(f"medians over {sys.argv[2]} runs{'':<23}{'median':>9}{'min':>9}{'max':>9}  unit  vs (a)")
print("start-up, exec -> first drawn frame")
row("(a)  bare window", "start_bare", "ms")
row("     client's progress page (session check)", "start_progress", "ms", "start_bare")
row("(b)  sign-in screen, connection-check view", "start_signin", "ms", "start_bare")
row("(b') sign-in screen, form (check passed)", "start_form", "ms", "start_bare")
row("(c)  rooms screen, first frame", "start_rooms", "ms", "start_bare")
row(f"(c') rooms screen, list of {rooms} rooms", "start_list", "ms", "start_bare")
print("CPU time of the program (all threads) from exec to that frame")
row("(a)  bare window", "cpu_bare", "ms")
row("(b') sign-in screen, form", "cpu_form", "ms", "cpu_bare")
row(f"(c') rooms screen, list of {rooms} rooms", "cpu_list", "ms", "cpu_bare")
print(f"resident set (VmRSS) after the frame + settling")
row("bare window", "rss_bare", "KiB")
row("client, sign-in form", "rss_form", "KiB", "rss_bare")
row(f"client, rooms list of {rooms} rooms", "rss_list", "KiB", "rss_bare")
row(f"client, a room open ({texts} texts, {pictures} pictures)", "rss_room", "KiB", "rss_bare")
row("client, rooms list after leaving the room", "rss_left", "KiB", "rss_bare")
print("  of which (medians): anonymous / file-backed / shared memory")
for who, key in (("bare window", "bare"), ("client, rooms list", "list")):
    parts = " / ".join(f"{med[p + '_' + key]:.0f}" for p in ("anon", "file", "shmem"))
    print(f"    {who:<40}{parts} KiB")
PY
