#!/usr/bin/env bash
# Smoke test of the Debian packages scripts/package.sh made in BUILD_DIR/packages: their control
# data and files, the unpacked client answers --version, the unpacked server serves the version
# check from a temporary data folder, and its systemd unit passes systemd-analyze.
# Usage: test_packages.sh BUILD_DIR VERSION
set -euo pipefail
BUILD_DIR=$1
VERSION=$2
tmp=$(mktemp -d)
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
    rm -rf "$tmp"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

client_deb=$BUILD_DIR/packages/zelto_${VERSION}_amd64.deb
server_deb=$BUILD_DIR/packages/zelto-server_${VERSION}_amd64.deb
[ -f "$client_deb" ] || fail "missing $client_deb"
[ -f "$server_deb" ] || fail "missing $server_deb"

field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$client_deb" Package)" = zelto ] || fail "client package name"
[ "$(field "$server_deb" Package)" = zelto-server ] || fail "server package name"
for deb in "$client_deb" "$server_deb"; do
    [ "$(field "$deb" Version)" = "$VERSION" ] || fail "$deb: version is not $VERSION"
    [ "$(field "$deb" Architecture)" = amd64 ] || fail "$deb: architecture"
    # dpkg-shlibdeps found the Qt libraries the binary links
    field "$deb" Depends | grep -q 'libqt6core6' || fail "$deb: Depends lacks libqt6core6"
    field "$deb" Depends | grep -q 'libc6' || fail "$deb: Depends lacks libc6"
done
field "$client_deb" Depends | grep -q 'qml6-module-qtquick-controls' ||
    fail "client Depends lacks the QML modules"
field "$server_deb" Depends | grep -q 'libsodium' || fail "server Depends lacks libsodium"
field "$server_deb" Depends | grep -q 'adduser' || fail "server Depends lacks adduser"

dpkg-deb -x "$client_deb" "$tmp/client"
dpkg-deb -x "$server_deb" "$tmp/server"
dpkg-deb -e "$server_deb" "$tmp/server-control"
for f in usr/bin/zelto usr/share/applications/zelto.desktop \
         usr/share/icons/hicolor/512x512/apps/zelto.png usr/share/doc/zelto/copyright; do
    [ -e "$tmp/client/$f" ] || fail "client package lacks /$f"
done
for f in usr/bin/zelto-server lib/systemd/system/zelto-server.service \
         etc/zelto-server/zelto-server.conf usr/share/doc/zelto-server/copyright; do
    [ -e "$tmp/server/$f" ] || fail "server package lacks /$f"
done
grep -qx '/etc/zelto-server/zelto-server.conf' "$tmp/server-control/conffiles" ||
    fail "the server's options file is not a conffile"
grep -q 'adduser --system' "$tmp/server-control/postinst" || fail "postinst makes no system user"
grep -qx 'MimeType=x-scheme-handler/zelto;' "$tmp/client/usr/share/applications/zelto.desktop" ||
    fail "the desktop entry does not claim zelto:// links"

# The client binary starts and reports the package's version.
got=$("$tmp/client/usr/bin/zelto" --version)
[ "$got" = "Zelto $VERSION" ] || fail "zelto --version printed \"$got\""

# The server binary runs from the package against a temporary data folder.
"$tmp/server/usr/bin/zelto-server" --version | grep -qx "zelto-server $VERSION" ||
    fail "zelto-server --version"
mkdir "$tmp/data"
"$tmp/server/usr/bin/zelto-server" --listen 127.0.0.1:0 --data "$tmp/data" \
    --password-cost minimal --no-request-log >"$tmp/server.log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 300); do
    port=$(sed -n 's|.*listening on https://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$tmp/server.log")
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$tmp/server.log"; fail "the server exited"; }
    sleep 0.1
done
[ -n "$port" ] || { cat "$tmp/server.log"; fail "the server did not start listening"; }
ca=$(sed -n 's|.*CA file: \([^ ]*\) .*|\1|p' "$tmp/server.log")
[ -f "$ca" ] || fail "the server named no CA file"
answer=$(python3 - "$port" "$ca" <<'PY'
import json, ssl, sys, urllib.request
context = ssl.create_default_context(cafile=sys.argv[2])
url = f"https://localhost:{sys.argv[1]}/zelto/api/v2.php?action=version"
with urllib.request.urlopen(url, context=context, timeout=10) as reply:
    print(json.dumps(json.load(reply), ensure_ascii=False))
PY
) || fail "the version check of the packaged server failed"
echo "$answer" | grep -q "\"version\": \"$VERSION\"" ||
    fail "the packaged server announces another version: $answer"
kill -TERM "$server_pid"
wait "$server_pid" || fail "the server did not stop cleanly"
server_pid=
ls "$tmp/data" | grep -q . || fail "the server wrote nothing into its data folder"

# The unit file is sound (systemd itself cannot run here): verify it with the unpacked binary.
if command -v systemd-analyze >/dev/null; then
    unit=$tmp/unit/zelto-server.service
    mkdir -p "$tmp/unit"
    sed "s|/usr/bin/zelto-server|$tmp/server/usr/bin/zelto-server|" \
        "$tmp/server/lib/systemd/system/zelto-server.service" >"$unit"
    out=$(SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no "$unit" 2>&1) || {
        echo "$out"
        fail "systemd-analyze verify rejects the unit"
    }
    # verify reports some faults only as messages
    if echo "$out" | grep -i "zelto-server.service" | grep -qiv 'User=\|Group='; then
        echo "$out"
        fail "systemd-analyze verify complains about the unit"
    fi
fi
for option in 'NoNewPrivileges=yes' 'ProtectSystem=strict' 'User=zelto-server' \
              'StateDirectory=zelto-server' 'EnvironmentFile=/etc/zelto-server/zelto-server.conf'; do
    grep -qx "$option" "$tmp/server/lib/systemd/system/zelto-server.service" ||
        fail "the unit lacks $option"
done
echo "PASS: packages of $VERSION install their files, the client and the server start"
