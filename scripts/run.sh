#!/usr/bin/env bash
# One command from a fresh clone: install what is missing, build, start a local zelto-server with
# demo accounts, and open the client configured for it. Closing the client stops the server.
#
# Everything of this dev run lives in ZELTO_DEV_DIR (default: ~/.local/share/zelto-dev): the
# server's data and certificates, the client's config file, and a private keyring, so neither a
# real Zelto config nor the user's own keyring is touched.
#
# `scripts/run.sh --another-client` opens one more client against the server of a run that is
# already going (with a keyring of its own, so it can sign in as another account).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
ANOTHER=0
if [ "${1:-}" = "--another-client" ]; then ANOTHER=1; fi

bash scripts/install-deps.sh

BUILD_DIR=${ZELTO_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target zelto zelto-server

DEV_DIR=${ZELTO_DEV_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/zelto-dev}
PORT=${ZELTO_PORT:-8443}
mkdir -p "$DEV_DIR/server" "$DEV_DIR/session"
chmod 700 "$DEV_DIR"

# The stand-in GIF search of the local server checks this key; made once per dev folder.
if [ ! -s "$DEV_DIR/gifs.key" ]; then
    # 16 random bytes as 32 hex digits (od reads exactly what it needs: no broken pipe)
    od -An -tx1 -N16 /dev/urandom | tr -d ' \n' >"$DEV_DIR/gifs.key"
fi
GIFS_KEY=$(cat "$DEV_DIR/gifs.key")

# The diary's link token (36 characters) and the prefix of derived service passwords (14 letters):
# made once per dev folder, given to the server and written into the client's config.
if [ ! -s "$DEV_DIR/ombrel.link_token" ]; then
    cat /proc/sys/kernel/random/uuid | tr -d '\n' >"$DEV_DIR/ombrel.link_token"
fi
if [ ! -s "$DEV_DIR/ombrel.password_prefix" ]; then
    # 7 random bytes as 14 hex digits, the digits mapped to letters: [a-p]{14}
    od -An -tx1 -N7 /dev/urandom | tr -d ' \n' | tr '0-9' 'g-p' >"$DEV_DIR/ombrel.password_prefix"
fi
OMBREL_LINK_TOKEN=$(cat "$DEV_DIR/ombrel.link_token")
OMBREL_PREFIX=$(cat "$DEV_DIR/ombrel.password_prefix")

run_client() { # $1: the folder of this client's private keyring; then options for zelto
    mkdir -p "$1"
    export XDG_DATA_HOME="$1"
    shift
    dbus-run-session -- sh -c '
        printf %s zelto-dev | gnome-keyring-daemon --unlock --components=secrets >/dev/null
        exec "$@"
    ' sh "$ROOT/$BUILD_DIR/client/zelto" --config "$DEV_DIR/zelto.conf" "$@"
}

if [ "$ANOTHER" = 1 ]; then
    if [ ! -s "$DEV_DIR/zelto.conf" ]; then
        echo "No run is going in $DEV_DIR: start one with scripts/run.sh first." >&2
        exit 1
    fi
    n=2
    while [ -e "$DEV_DIR/session$n/.in-use" ] && kill -0 "$(cat "$DEV_DIR/session$n/.in-use")" 2>/dev/null; do
        n=$((n + 1))
    done
    mkdir -p "$DEV_DIR/session$n"
    echo $$ >"$DEV_DIR/session$n/.in-use"
    # A profile of its own: one profile runs once per user (a second start only hands over).
    run_client "$DEV_DIR/session$n" --profile "session$n"
    exit 0
fi

SERVER="$ROOT/$BUILD_DIR/server/zelto-server"
SERVER_ARGS=(--listen "127.0.0.1:$PORT" --data "$DEV_DIR/server" --seed-demo)
if "$SERVER" --help 2>/dev/null | grep -q -- '--gifs-api-key'; then
    SERVER_ARGS+=(--gifs-api-key "$GIFS_KEY")
fi
if "$SERVER" --help 2>/dev/null | grep -q -- '--diary-settings'; then
    # Through a file, so the values do not show in the process list.
    printf '[ombrel]\nlink_token=%s\npassword_prefix=%s\n' "$OMBREL_LINK_TOKEN" "$OMBREL_PREFIX" \
        >"$DEV_DIR/server/diary.conf"
    chmod 600 "$DEV_DIR/server/diary.conf"
    # The demo school's pupil petya is linked to alice; accept the password Zelto derives for
    # her, so the web diary opens from the client. Never on a real school's server.
    SERVER_ARGS+=(--diary-settings "$DEV_DIR/server/diary.conf" --diary-accept-derived-passwords)
fi
"$SERVER" "${SERVER_ARGS[@]}" >"$DEV_DIR/server.log" 2>&1 &
SERVER_PID=$!
trap 'kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true' EXIT

CA_FILE="$DEV_DIR/server/tls/ca.pem"
for _ in $(seq 1 100); do
    if ! kill -0 "$SERVER_PID" 2>/dev/null; then
        echo "zelto-server did not start:" >&2
        cat "$DEV_DIR/server.log" >&2
        exit 1
    fi
    if [ -s "$CA_FILE" ] && grep -q "listening on" "$DEV_DIR/server.log"; then
        break
    fi
    sleep 0.1
done

cat >"$DEV_DIR/zelto.conf" <<CONF
[server]
host=localhost:$PORT
ca_file=$CA_FILE

[gifs]
host=localhost:$PORT
api_key=$GIFS_KEY

[ombrel]
link_token=$OMBREL_LINK_TOKEN
password_prefix=$OMBREL_PREFIX
CONF

echo "zelto-server is running on https://localhost:$PORT (log: $DEV_DIR/server.log)"
sed -n '/Demo accounts/,/group room/p;/Demo diary accounts/,/is linked to/p' "$DEV_DIR/server.log"

# The client keeps its token in a Secret Service keyring: use a private one for this dev run.
run_client "$DEV_DIR/session"
