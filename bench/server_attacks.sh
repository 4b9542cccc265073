#!/usr/bin/env bash
# An outsider's attacks on zelto-server, measured: RSS under pipelined requests and WebSocket
# pings that are never read, how long a trickling body is kept, whether a newcomer gets in while
# 130 trickling connections sit under a 128-descriptor limit, the owner's sign-in while a guesser
# tries one wrong password a second, and a user's sign-in time under a sign-in/registration
# flood. bench/server_attacks.py describes each scenario; it prints one table, a column per
# server binary, so the same run can compare two builds (e.g. before and after a change).
#
# Usage: bench/server_attacks.sh [[LABEL=]SERVER_BIN ...]   (default: build/server/zelto-server)
#   e.g. bench/server_attacks.sh before=../old/build/server/zelto-server \
#                                after=build/server/zelto-server
# Environment: CORES (10,11): the server and the attack tool are pinned to these cores;
#              ONLY ("pipelining pings trickle lockout guessing flood"); TRICKLE_S (20).
# Takes about 8 minutes per binary. Needs python3. Loopback only; run by hand, not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -gt 0 ] || set -- build/server/zelto-server
for item in "$@"; do
    bin=${item#*=}
    [ -x "$bin" ] || { echo "no server binary at $bin"; exit 1; }
done
ONLY_ARGS=()
[ -n "${ONLY:-}" ] && read -r -a ONLY_ARGS <<< "--only $ONLY"
exec python3 bench/server_attacks.py --cores "${CORES:-10,11}" \
    --trickle-interval "${TRICKLE_S:-20}" "${ONLY_ARGS[@]}" -- "$@"
