#!/usr/bin/env bash
# The diary's read load on zelto-server, side by side with nginx serving the same bytes.
#
# Starts zelto-server with the demo school on a scratch data folder, gives the demo pupil petya
# 300 grades, saves the exact bytes of petya's `home` and `grades` answers, and serves those bytes
# as static files from nginx over TLS with the same certificate. Then wrk runs against both, one
# after the other, closed loop (every connection asks again as soon as its answer arrives):
# requests/s, latency percentiles, the server's CPU time per answer, and the ratio to nginx.
#
# Usage: bench/diary_server.sh [BUILD_DIR]   (default: build)
# Environment: DURATION (10s), THREADS (2), CONNECTIONS ("100"), NGINX_WORKERS ("1 auto"),
#              GRADES (300)
# Needs: wrk, nginx (nginx-light), curl, python3. Run by hand; not part of CI.
set -euo pipefail

BUILD_DIR=${1:-build}
SERVER_BIN=${ZELTO_SERVER_BIN:-$BUILD_DIR/server/zelto-server}
DURATION=${DURATION-10s}
THREADS=${THREADS:-2}
CONNECTIONS=${CONNECTIONS-"100"}
NGINX_WORKERS=${NGINX_WORKERS-"1 auto"}
GRADES=${GRADES:-300}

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

"$SERVER_BIN" --listen 127.0.0.1:0 --data "$WORK/data" --password-cost minimal --no-request-log \
    --seed-demo > "$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 200); do
    grep -q "listening on" "$WORK/server.log" && break
    sleep 0.1
done
PORT=$(grep -o 'https://127.0.0.1:[0-9]*' "$WORK/server.log" | head -1 | cut -d: -f3)
[ -n "$PORT" ] || { cat "$WORK/server.log"; exit 1; }
CA="$WORK/data/tls/ca.pem"
API_PATH=/ombrel/api/school_diary_api.php

# Sign in, fill petya's grades up to $GRADES over one kept-alive connection, print his token.
TOKEN=$(python3 - "$PORT" "$CA" "$GRADES" << 'PY'
import http.client, json, ssl, sys
port, ca, target = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
conn = http.client.HTTPSConnection("127.0.0.1", port, context=ssl.create_default_context(cafile=ca))
def call(method, query, body=None, token=None):
    headers = {"Accept": "application/json"}
    if body is not None:
        headers["Content-Type"] = "application/json; charset=utf-8"
    if token:
        headers["Authorization"] = "Bearer " + token
    conn.request(method, "/ombrel/api/school_diary_api.php?route=" + query,
                 json.dumps(body).encode() if body is not None else None, headers)
    answer = json.loads(conn.getresponse().read())
    if answer.get("ok") is False:
        sys.exit("refused: " + answer.get("error", ""))
    return answer
teacher = call("POST", "login", {"login": "teacher", "password": "teacher-demo-1"})["token"]
pupil = call("POST", "login", {"login": "petya", "password": "petya-demo-1"})["token"]
me = call("GET", "me", token=pupil)["user"]["id"]
subjects = [s["id"] for s in call("GET", "subjects", token=teacher)["subjects"]]
have = len(call("GET", "grades", token=pupil)["grades"])
marks = ["5", "4", "3", "5", "4", "2", "Н", "5"]
for i in range(have, target):
    call("POST", "grades", {"student_id": me, "subject_id": subjects[i % len(subjects)],
                            "grade": marks[i % len(marks)], "period": "lesson", "quarter": None,
                            "grade_date": "2026-%02d-%02d" % (9 + i % 4, 1 + i % 28)}, teacher)
print(pupil)
PY
)

mkdir -p "$WORK/www"
for route in home grades; do
    curl -sS --cacert "$CA" -H "Authorization: Bearer $TOKEN" \
        "https://127.0.0.1:$PORT$API_PATH?route=$route" -o "$WORK/www/$route.json"
    echo "$route: $(stat -c %s "$WORK/www/$route.json") bytes"
done
python3 -c 'import json,sys; print("grades in the answer:", len(json.load(open(sys.argv[1]))["grades"]))' \
    "$WORK/www/grades.json"

cat > "$WORK/auth.lua" << LUA
wrk.headers["Authorization"] = "Bearer $TOKEN"
wrk.headers["Accept"] = "application/json"
LUA

start_nginx() { # $1: worker_processes
    [ -f "$WORK/nginx.pid" ] && kill "$(cat "$WORK/nginx.pid")" 2> /dev/null && sleep 0.5
    NPORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    cat > "$WORK/nginx.conf" << CONF
worker_processes $1;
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
        location / { root $WORK/www; default_type application/json; }
    }
}
CONF
    nginx -c "$WORK/nginx.conf" -p "$WORK"
    sleep 0.5
}

cpu_ticks() { # user+system clock ticks of the given processes
    local total=0
    for pid in "$@"; do
        total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
    done
    echo "$total"
}

# Prints "requests/s p50 p99 cpu/answer" and leaves requests/s in $WORK/rps.
run_wrk() { # $1: connections, $2: url; then the server's process ids
    local connections=$1 url=$2
    shift 2
    local before after
    before=$(cpu_ticks "$@")
    wrk -t"$THREADS" -c"$connections" -d"$DURATION" --latency -s "$WORK/auth.lua" "$url" > "$WORK/wrk.out" 2>&1 || true
    after=$(cpu_ticks "$@")
    python3 - "$WORK/wrk.out" "$((after - before))" "$(getconf CLK_TCK)" "$WORK/rps" << 'PY'
import re, sys
text = open(sys.argv[1]).read()
ticks, hz = int(sys.argv[2]), int(sys.argv[3])
def ms(v):
    n, unit = re.match(r"([\d.]+)(us|ms|s|m)", v).groups()
    return float(n) * {"us": 0.001, "ms": 1, "s": 1000, "m": 60000}[unit]
rps = re.search(r"Requests/sec:\s+([\d.]+)", text)
p50 = re.search(r"^\s+50%\s+(\S+)", text, re.M)
p99 = re.search(r"^\s+99%\s+(\S+)", text, re.M)
non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
done = re.search(r"(\d+) requests in", text)
if not (rps and p50 and p99 and done):
    print("wrk failed: " + text.strip().replace("\n", " | "))
    open(sys.argv[4], "w").write("0")
    sys.exit(0)
open(sys.argv[4], "w").write(rps.group(1))
cpu = ticks / hz / max(1, int(done.group(1))) * 1e6
print(f"{float(rps.group(1)):>8.0f} req/s  p50 {ms(p50.group(1)):7.2f}  p99 {ms(p99.group(1)):7.2f} ms"
      f"  cpu {cpu:6.1f} us/answer" + (f"  [non-2xx {non2xx.group(1)}]" if non2xx else ""))
PY
}

nginx_workers() { pgrep -P "$(cat "$WORK/nginx.pid")" | tr '\n' ' '; }

echo "zelto-server: $SERVER_BIN (port $PORT), wrk -t$THREADS -d$DURATION, $(nproc) cores"
for route in home grades; do
    for c in $CONNECTIONS; do
        printf "%-6s c=%-5s zelto-server      " "$route" "$c"
        run_wrk "$c" "https://127.0.0.1:$PORT$API_PATH?route=$route" "$SERVER_PID"
        zelto=$(cat "$WORK/rps")
        for w in $NGINX_WORKERS; do
            start_nginx "$w"
            printf "%-6s c=%-5s nginx (%-4s wkr)  " "$route" "$c" "$w"
            run_wrk "$c" "https://127.0.0.1:$NPORT/$route.json" $(nginx_workers)
            python3 -c 'import sys; z, n = float(sys.argv[1]), float(sys.argv[2]); print(" " * 26 + f"zelto-server / nginx = {z / n if n else 0:.2f}")' \
                "$zelto" "$(cat "$WORK/rps")"
        done
    done
done
echo "server RSS after the runs: $(grep VmRSS /proc/$SERVER_PID/status | awk '{print $2 " " $3}')"
