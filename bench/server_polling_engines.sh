#!/usr/bin/env bash
# Poll answers of one zelto-server on SQLite and on PostgreSQL, side by side.
#
# Starts a throwaway PostgreSQL cluster (initdb into a scratch folder, a Unix socket only; as
# the user zelto-test or nobody when run as root), then for each engine a zelto-server on a
# scratch data folder, fills a group room with 50 messages and 4 reactions, and runs wrk closed
# loop against `GET action=messages` of that room. Each line gives requests/s, latency
# percentiles, and the CPU time per answer of zelto-server and of PostgreSQL's processes
# (user+system over the run divided by the answers), which hardly depends on what else runs on
# the machine. Both servers run at once and the poll runs alternate between them ROUNDS times,
# so a burst of other work on the machine hits both engines alike; the last line gives the
# median of the per-round ratios PostgreSQL/SQLite. Then the same for message writes (POST
# action=messages), once per engine, to count what a write costs each side.
#
# Usage: bench/server_polling_engines.sh [BUILD_DIR]   (default: build)
# Environment: DURATION (10s), ROUNDS (5), WARMUP (2s), THREADS (2), CONNECTIONS (100),
# WRITE_CONNECTIONS (10), DATABASE_CONNECTIONS (the PostgreSQL server's read pool; its own
# default when unset), ZELTO_SERVER_BIN (another build's server, e.g. the one before a change).
# Pinning: run the whole script under taskset to keep everything on given cores; unpinned, the
# machine's idle cores show what waking a sleeping core for each database round trip costs.
# Needs: wrk, curl, python3, PostgreSQL's server programs. Run by hand; not part of CI.
set -euo pipefail

BUILD_DIR=${1:-build}
SERVER_BIN=${ZELTO_SERVER_BIN:-$BUILD_DIR/server/zelto-server}
DURATION=${DURATION-10s}
ROUNDS=${ROUNDS:-5}
WARMUP=${WARMUP:-2s}
THREADS=${THREADS:-2}
CONNECTIONS=${CONNECTIONS:-100}
WRITE_CONNECTIONS=${WRITE_CONNECTIONS:-10}
PG_BIN=${ZELTO_PG_BINDIR:-$(ls -d /usr/lib/postgresql/*/bin 2> /dev/null | sort -V | tail -1)}

for tool in wrk curl python3; do
    command -v "$tool" > /dev/null || { echo "missing $tool (bash scripts/install-deps.sh)"; exit 1; }
done
[ -x "$SERVER_BIN" ] || { echo "no server binary at $SERVER_BIN"; exit 1; }
[ -x "$PG_BIN/initdb" ] || { echo "no PostgreSQL server programs (bash scripts/install-deps.sh)"; exit 1; }

WORK=$(mktemp -d)
SERVER_PID=""
declare -A SERVER_PIDS=() PORTS=() TOKENS=()
PG_PID=""
cleanup() {
    for pid in "${SERVER_PIDS[@]}"; do kill "$pid" 2> /dev/null || true; done
    [ -n "$PG_PID" ] && kill -INT "$PG_PID" 2> /dev/null && sleep 1 || true
    rm -rf "$WORK"
}
trap cleanup EXIT
ulimit -n 20000 2> /dev/null || true

# PostgreSQL refuses to run as root.
AS=()
if [ "$(id -u)" -eq 0 ]; then
    USER_NAME=zelto-test
    getent passwd "$USER_NAME" > /dev/null || USER_NAME=nobody
    chown "$USER_NAME" "$WORK"
    AS=(setpriv --reuid="$USER_NAME" --regid="$(id -g "$USER_NAME")" --clear-groups)
fi
"${AS[@]}" "$PG_BIN/initdb" -D "$WORK/pg" -U zelto -A trust -E UTF8 --locale=C.UTF-8 \
    --no-sync --no-instructions > "$WORK/initdb.log" 2>&1
# Durable commits, as a real installation has them; the data folder is on whatever disk
# TMPDIR is.
"${AS[@]}" "$PG_BIN/postgres" -D "$WORK/pg" -k "$WORK" -c listen_addresses= \
    -c shared_buffers=128MB > "$WORK/pg.log" 2>&1 &
PG_PID=$!
for _ in $(seq 100); do
    [ -S "$WORK/.s.PGSQL.5432" ] && break
    sleep 0.1
done
"$PG_BIN/psql" -h "$WORK" -U zelto -d postgres -qAt -c "CREATE DATABASE zelto"
PG_URL="postgresql://zelto@localhost/zelto?host=$(python3 -c 'import sys,urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$WORK")"

cpu_ticks() { # user+system clock ticks of the given processes
    local total=0
    for pid in "$@"; do
        [ -r "/proc/$pid/stat" ] && total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
    done
    echo "$total"
}
pg_pids() { echo "$PG_PID" $(pgrep -P "$PG_PID" | tr '\n' ' '); }

# wrk's summary with the CPU per answer of the server and of PostgreSQL
run_wrk() { # $1: connections, $2: url, $3: script
    local before_s before_d after_s after_d
    before_s=$(cpu_ticks "$SERVER_PID"); before_d=$(cpu_ticks $(pg_pids))
    wrk -t"$THREADS" -c"$1" -d"$DURATION" --latency -s "$3" "$2" > "$WORK/wrk.out" 2>&1 || true
    after_s=$(cpu_ticks "$SERVER_PID"); after_d=$(cpu_ticks $(pg_pids))
    python3 - "$WORK/wrk.out" "$((after_s - before_s))" "$((after_d - before_d))" "$(getconf CLK_TCK)" << 'PY'
import re, sys
text = open(sys.argv[1]).read()
server, db, hz = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
def ms(v):
    n, unit = re.match(r"([\d.]+)(us|ms|s|m)", v).groups()
    return float(n) * {"us": 0.001, "ms": 1, "s": 1000, "m": 60000}[unit]
rps = re.search(r"Requests/sec:\s+([\d.]+)", text)
p50 = re.search(r"^\s+50%\s+(\S+)", text, re.M)
p99 = re.search(r"^\s+99%\s+(\S+)", text, re.M)
done = re.search(r"(\d+) requests in", text)
non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
if not (rps and p50 and p99 and done):
    print("wrk failed: " + text.strip().replace("\n", " | "))
    sys.exit(0)
n = max(1, int(done.group(1)))
open(sys.argv[1] + ".rps", "w").write(rps.group(1))
print(f"{float(rps.group(1)):>8.0f} req/s  p50 {ms(p50.group(1)):7.2f}  p99 {ms(p99.group(1)):7.2f} ms"
      f"  server cpu {server / hz / n * 1e6:6.1f} us  postgres cpu {db / hz / n * 1e6:6.1f} us"
      + (f"  [non-2xx {non2xx.group(1)}]" if non2xx else ""))
PY
}

echo "zelto-server: $SERVER_BIN, wrk -t$THREADS -d$DURATION x $ROUNDS rounds, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for engine in sqlite postgresql; do
    DATA="$WORK/data-$engine"
    # wrk connects from one address: the per-address cap is raised, every other limit kept.
    ARGS=(--max-connections-per-address 4096)
    if [ "$engine" = postgresql ]; then
        ARGS+=(--database "$PG_URL")
        [ -n "${DATABASE_CONNECTIONS:-}" ] && ARGS+=(--database-connections "$DATABASE_CONNECTIONS")
    fi
    "$SERVER_BIN" --listen 127.0.0.1:0 --data "$DATA" --password-cost minimal --no-request-log \
        "${ARGS[@]}" > "$WORK/server-$engine.log" 2>&1 &
    SERVER_PIDS[$engine]=$!
    for _ in $(seq 100); do
        grep -q "listening on" "$WORK/server-$engine.log" && break
        sleep 0.1
    done
    PORT=$(grep -o 'https://127.0.0.1:[0-9]*' "$WORK/server-$engine.log" | head -1 | cut -d: -f3)
    [ -n "$PORT" ] || { cat "$WORK/server-$engine.log"; exit 1; }
    PORTS[$engine]=$PORT
    CA="$DATA/tls/ca.pem"
    API="https://127.0.0.1:$PORT/zelto/api/v2.php"
    api() { curl -sS --cacert "$CA" -H 'Content-Type: application/json' "$@"; }
    api -d '{"login":"bench","password":"bench-pass","nick":"Бенч"}' "$API?action=auth&sub=register" > /dev/null
    api -d '{"login":"other","password":"bench-pass","nick":"Другой"}' "$API?action=auth&sub=register" > /dev/null
    TOKEN=$(api -d '{"login":"bench","password":"bench-pass"}' "$API?action=auth&sub=login" |
        python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])')
    OTHER=$(api -d '{"login":"other","password":"bench-pass"}' "$API?action=auth&sub=login" |
        python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])')
    TOKENS[$engine]=$TOKEN
    api -H "Authorization: Bearer $TOKEN" -d '{"type":"group","code":"bench"}' "$API?action=rooms" > /dev/null
    api -H "Authorization: Bearer $TOKEN" -d '{"type":"group","code":"writes"}' "$API?action=rooms" > /dev/null
    api -X PUT -H "Authorization: Bearer $OTHER" -d '{"code":"bench"}' "$API?action=rooms" > /dev/null
    for i in $(seq 1 50); do
        who=$TOKEN; [ $((i % 3)) = 0 ] && who=$OTHER
        api -H "Authorization: Bearer $who" \
            -d "{\"code\":\"bench\",\"type\":\"text\",\"content\":\"Сообщение $i: обычная реплика в чате, чтобы ответ был похож на настоящий\"}" \
            "$API?action=messages" > /dev/null
    done
    FIRST=$(api -H "Authorization: Bearer $TOKEN" "$API?action=messages&code=bench&limit=50&offset=0" |
        python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["messages"][0]["id"])')
    for k in 4 9 19 39; do
        api -H "Authorization: Bearer $OTHER" -d "{\"message_id\":$((FIRST + k)),\"reaction\":\"👍\"}" "$API?action=reactions" > /dev/null
    done
    cat > "$WORK/poll-$engine.lua" << LUA
wrk.headers["Authorization"] = "Bearer $TOKEN"
LUA
    cat > "$WORK/write-$engine.lua" << LUA
wrk.method = "POST"
wrk.headers["Authorization"] = "Bearer $TOKEN"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"code":"writes","type":"text","content":"Сообщение под нагрузкой: обычная реплика в чате"}'
LUA
done

# Unreported warm-up of both, so the first round does not pay for a fresh cluster's first
# executions and caches.
for engine in sqlite postgresql; do
    wrk -t"$THREADS" -c"$CONNECTIONS" -d"$WARMUP" -s "$WORK/poll-$engine.lua" \
        "https://127.0.0.1:${PORTS[$engine]}/zelto/api/v2.php?action=messages&code=bench&limit=50&offset=0" > /dev/null 2>&1 || true
done
RATIOS=()
for round in $(seq 1 "$ROUNDS"); do
    declare -A RPS=()
    for engine in sqlite postgresql; do
        SERVER_PID=${SERVER_PIDS[$engine]}
        printf "%-10s poll  c=%-4s " "$engine" "$CONNECTIONS"
        run_wrk "$CONNECTIONS" "https://127.0.0.1:${PORTS[$engine]}/zelto/api/v2.php?action=messages&code=bench&limit=50&offset=0" "$WORK/poll-$engine.lua"
        RPS[$engine]=$(cat "$WORK/wrk.out.rps" 2> /dev/null || echo 0)
    done
    RATIOS+=("$(python3 -c "import sys; print(float(sys.argv[2]) / max(1.0, float(sys.argv[1])))" "${RPS[sqlite]}" "${RPS[postgresql]}")")
done
for engine in sqlite postgresql; do
    SERVER_PID=${SERVER_PIDS[$engine]}
    printf "%-10s write c=%-4s " "$engine" "$WRITE_CONNECTIONS"
    run_wrk "$WRITE_CONNECTIONS" "https://127.0.0.1:${PORTS[$engine]}/zelto/api/v2.php?action=messages" "$WORK/write-$engine.lua"
done
python3 -c "import statistics, sys; r = sorted(map(float, sys.argv[1:])); print('polls PostgreSQL/SQLite per round: ' + ' '.join(f'{x:.2f}' for x in r) + f'  median {statistics.median(r):.2f}')" "${RATIOS[@]}"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
