#!/usr/bin/env bash
# Polling load on zelto-server, side by side with nginx.
#
# Starts zelto-server on a scratch data folder, fills a group room with 50 messages, saves the
# exact bytes of its `GET action=messages` answer, and serves those bytes as a static file from
# nginx over TLS with the same certificate. Then wrk runs against both, one after the other:
#   1. closed loop (every connection sends its next request as soon as the answer arrives),
#      100 and 1000 connections: requests/s and latency percentiles;
#   2. paced, 1000 connections, each asking again on average PACE_MS after its answer (drawn
#      at random between 0 and twice that, so the clients do not poll in lock-step): the
#      latency a polling client sees at a given offered load. 3000 ms is the client's own poll.
#      wrk opens all connections at once, so the first answers also wait for a thousand TLS
#      handshakes; the percentiles include that start.
# Each line also gives the CPU time the server spent per answer (its processes' user+system
# time over the run, divided by the answers): unlike requests/s it hardly depends on what else
# runs on the machine, which matters on a shared one.
# wrk sends the bearer token through a Lua script; no gzip on either side unless GZIP=1.
#
# Usage: bench/server_polling.sh [BUILD_DIR]   (default: build)
# Environment: DURATION (10s), THREADS (2), CONNECTIONS ("100 1000"), PACE_MS ("100 50"),
#              NGINX_WORKERS ("1 auto"), GZIP (0), REQUEST_LOG (0: --no-request-log),
#              SERVER_CPUS, CLIENT_CPUS (taskset lists, e.g. "12" and "13-14"; empty: not pinned).
#              With SERVER_CPUS set, zelto-server and nginx both run on those cores (nginx's
#              workers pinned there too), wrk on CLIENT_CPUS, so the two servers are compared
#              core for core; "1 auto" workers then means one worker, and one per SERVER_CPUS core.
# A one-core comparison: SERVER_CPUS=12 CLIENT_CPUS=13-14 NGINX_WORKERS=1 PACE_MS= bench/server_polling.sh
# Needs: wrk, nginx (nginx-light), curl, python3. Run by hand; not part of CI.
set -euo pipefail

BUILD_DIR=${1:-build}
SERVER_BIN=${ZELTO_SERVER_BIN:-$BUILD_DIR/server/zelto-server}
DURATION=${DURATION-10s}
THREADS=${THREADS:-2}
CONNECTIONS=${CONNECTIONS-"100 1000"}
PACE_MS=${PACE_MS-"3000 100"}
NGINX_WORKERS=${NGINX_WORKERS-"1 auto"}
GZIP=${GZIP:-0}
REQUEST_LOG=${REQUEST_LOG:-0}
SERVER_CPUS=${SERVER_CPUS:-}
CLIENT_CPUS=${CLIENT_CPUS:-}
SERVER_PIN=()
CLIENT_PIN=()
[ -n "$SERVER_CPUS" ] && SERVER_PIN=(taskset -c "$SERVER_CPUS")
[ -n "$CLIENT_CPUS" ] && CLIENT_PIN=(taskset -c "$CLIENT_CPUS")

for tool in wrk nginx curl python3; do
    command -v "$tool" > /dev/null || { echo "missing $tool (bash scripts/install-deps.sh)"; exit 1; }
done
[ -x "$SERVER_BIN" ] || { echo "no server binary at $SERVER_BIN"; exit 1; }

WORK=$(mktemp -d)
chmod 755 "$WORK" # nginx's workers run as an unprivileged user
SERVER_PID=""
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2> /dev/null || true
    [ -f "$WORK/nginx.pid" ] && kill "$(cat "$WORK/nginx.pid")" 2> /dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
ulimit -n 20000 2> /dev/null || true

LOG_FLAG=--no-request-log
[ "$REQUEST_LOG" = 1 ] && LOG_FLAG=""
# wrk is one client address with up to a thousand connections: the per-address cap (64 by
# default) is raised for it; every other limit stays at its default.
"${SERVER_PIN[@]}" "$SERVER_BIN" --listen 127.0.0.1:0 --data "$WORK/data" --password-cost minimal $LOG_FLAG \
    --max-connections-per-address 4096 \
    > "$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 100); do
    grep -q "listening on" "$WORK/server.log" && break
    sleep 0.1
done
PORT=$(grep -o 'https://127.0.0.1:[0-9]*' "$WORK/server.log" | head -1 | cut -d: -f3)
[ -n "$PORT" ] || { cat "$WORK/server.log"; exit 1; }
CA="$WORK/data/tls/ca.pem"
API="https://127.0.0.1:$PORT/zelto/api/v2.php"
api() { curl -sS --cacert "$CA" -H 'Content-Type: application/json' "$@"; }

api -d '{"login":"bench","password":"bench-pass","nick":"Бенч"}' "$API?action=auth&sub=register" > /dev/null
api -d '{"login":"other","password":"bench-pass","nick":"Другой"}' "$API?action=auth&sub=register" > /dev/null
TOKEN=$(api -d '{"login":"bench","password":"bench-pass"}' "$API?action=auth&sub=login" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])')
OTHER=$(api -d '{"login":"other","password":"bench-pass"}' "$API?action=auth&sub=login" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])')
api -H "Authorization: Bearer $TOKEN" -d '{"type":"group","code":"bench"}' "$API?action=rooms" > /dev/null
api -X PUT -H "Authorization: Bearer $OTHER" -d '{"code":"bench"}' "$API?action=rooms" > /dev/null
for i in $(seq 1 50); do
    who=$TOKEN; [ $((i % 3)) = 0 ] && who=$OTHER
    api -H "Authorization: Bearer $who" \
        -d "{\"code\":\"bench\",\"type\":\"text\",\"content\":\"Сообщение $i: обычная реплика в чате, чтобы ответ был похож на настоящий\"}" \
        "$API?action=messages" > /dev/null
done
for id in 5 10 20 40; do
    api -H "Authorization: Bearer $OTHER" -d "{\"message_id\":$id,\"reaction\":\"👍\"}" "$API?action=reactions" > /dev/null
done

PATH_Q="/zelto/api/v2.php?action=messages&code=bench&limit=50&offset=0"
mkdir -p "$WORK/www"
ENCODING=identity
[ "$GZIP" = 1 ] && ENCODING=gzip
curl -sS --cacert "$CA" -H "Authorization: Bearer $TOKEN" -H "Accept-Encoding: $ENCODING" \
    "https://127.0.0.1:$PORT$PATH_Q" -o "$WORK/www/messages.json"
echo "answer: $(stat -c %s "$WORK/www/messages.json") bytes ($ENCODING), 50 messages"

cat > "$WORK/auth.lua" << LUA
wrk.headers["Authorization"] = "Bearer $TOKEN"
wrk.headers["Accept-Encoding"] = "$ENCODING"
LUA
pace_script() { # $1: delay in ms
    cp "$WORK/auth.lua" "$WORK/pace$1.lua"
    echo "function delay() return math.random(0, 2 * $1) end" >> "$WORK/pace$1.lua"
}

start_nginx() { # $1: worker_processes
    [ -f "$WORK/nginx.pid" ] && kill "$(cat "$WORK/nginx.pid")" 2> /dev/null && sleep 0.5
    NPORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    local workers=$1 affinity=""
    if [ -n "$SERVER_CPUS" ]; then
        # One worker per server core, each bound to its own (nginx's affinity masks).
        local cores
        cores=$(python3 -c 'import sys
out = []
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    out += range(int(a), int(b or a) + 1)
print(" ".join(map(str, out)))' "$SERVER_CPUS")
        [ "$workers" = auto ] && workers=$(echo "$cores" | wc -w)
        local masks=() i=0
        for core in $cores; do
            [ "$i" -lt "$workers" ] || break
            masks+=("$(python3 -c "print(bin(1 << $core)[2:])")")
            i=$((i + 1))
        done
        affinity="worker_cpu_affinity ${masks[*]};"
    fi
    cat > "$WORK/nginx.conf" << CONF
worker_processes $workers;
$affinity
user $(id -un);
pid $WORK/nginx.pid;
error_log $WORK/nginx.err;
worker_rlimit_nofile 20000;
events { worker_connections 8192; }
http {
    access_log off;
    keepalive_requests 1000000;
    keepalive_timeout 120s;
    server {
        listen 127.0.0.1:$NPORT ssl;
        ssl_certificate $WORK/data/tls/server.pem;
        ssl_certificate_key $WORK/data/tls/server.key;
        location = /messages.json { root $WORK/www; default_type application/json; }
    }
}
CONF
    "${SERVER_PIN[@]}" nginx -c "$WORK/nginx.conf" -p "$WORK"
    sleep 0.5
}

cpu_ticks() { # user+system clock ticks of the given processes
    local total=0
    for pid in "$@"; do
        total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
    done
    echo "$total"
}

# wrk's summary as "requests/s p50 p99 cpu/answer"; $4...: the server's process ids
run_wrk() { # $1: connections, $2: url, $3: script
    local connections=$1 url=$2 script=$3
    shift 3
    local before after
    before=$(cpu_ticks "$@")
    "${CLIENT_PIN[@]}" wrk -t"$THREADS" -c"$connections" -d"$DURATION" --latency -s "$script" "$url" > "$WORK/wrk.out" 2>&1 || true
    after=$(cpu_ticks "$@")
    python3 - "$WORK/wrk.out" "$((after - before))" "$(getconf CLK_TCK)" << 'PY'
import re, sys
text = open(sys.argv[1]).read()
ticks, hz = int(sys.argv[2]), int(sys.argv[3])
def ms(v):
    n, unit = re.match(r"([\d.]+)(us|ms|s|m)", v).groups()
    return float(n) * {"us": 0.001, "ms": 1, "s": 1000, "m": 60000}[unit]
rps = re.search(r"Requests/sec:\s+([\d.]+)", text)
p50 = re.search(r"^\s+50%\s+(\S+)", text, re.M)
p90 = re.search(r"^\s+90%\s+(\S+)", text, re.M)
p99 = re.search(r"^\s+99%\s+(\S+)", text, re.M)
errors = re.search(r"Socket errors: (.*)", text)
non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
done = re.search(r"(\d+) requests in", text)
if not (rps and p50 and p90 and p99 and done):
    print("wrk failed: " + text.strip().replace("\n", " | "))
    sys.exit(0)
cpu = ticks / hz / max(1, int(done.group(1))) * 1e6
print(f"{float(rps.group(1)):>8.0f} req/s  p50 {ms(p50.group(1)):7.2f}  p90 {ms(p90.group(1)):7.2f}"
      f"  p99 {ms(p99.group(1)):7.2f} ms"
      f"  cpu {cpu:6.1f} us/answer"
      + (f"  [{errors.group(1)}]" if errors else "") + (f"  [non-2xx {non2xx.group(1)}]" if non2xx else ""))
PY
}

nginx_workers() { pgrep -P "$(cat "$WORK/nginx.pid")" | tr '\n' ' '; }

ZURL="https://127.0.0.1:$PORT$PATH_Q"
echo "zelto-server: $SERVER_BIN (port $PORT), wrk -t$THREADS -d$DURATION, $(nproc) cores," \
    "servers on cores ${SERVER_CPUS:-any}, wrk on ${CLIENT_CPUS:-any}, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for c in $CONNECTIONS; do
    printf "closed loop  c=%-5s zelto-server      " "$c"; run_wrk "$c" "$ZURL" "$WORK/auth.lua" "$SERVER_PID"
    for w in $NGINX_WORKERS; do
        start_nginx "$w"
        printf "closed loop  c=%-5s nginx (%-4s wkr)  " "$c" "$w"
        run_wrk "$c" "https://127.0.0.1:$NPORT/messages.json" "$WORK/auth.lua" $(nginx_workers)
    done
done
for pace in $PACE_MS; do
    pace_script "$pace"
    printf "paced %4s ms c=1000 zelto-server      " "$pace"; run_wrk 1000 "$ZURL" "$WORK/pace$pace.lua" "$SERVER_PID"
    start_nginx auto
    printf "paced %4s ms c=1000 nginx (auto wkr)  " "$pace"
    run_wrk 1000 "https://127.0.0.1:$NPORT/messages.json" "$WORK/pace$pace.lua" $(nginx_workers)
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "server RSS after the runs: $(grep VmRSS /proc/$SERVER_PID/status | awk '{print $2 " " $3}'), peak $(grep VmHWM /proc/$SERVER_PID/status | awk '{print $2 " " $3}')"
