#!/usr/bin/env bash
# Runs one GUI test of this folder headless: its own virtual display, a session bus with the
# accessibility bus on it, and an unlocked throwaway keyring for the clients' stored sign-ins.
#   run_gui.sh <test.py> <zelto binary> <zelto-server binary>
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
if [ -z "${ZELTO_GUI_INNER:-}" ]; then
    # A display of its own for each test (tests may run side by side), then a session bus.
    export ZELTO_GUI_INNER=1
    exec bash "$HERE/../support/with_display.sh" -s 1280x800x24 \
        dbus-run-session -- bash "$0" "$@"
fi
KEYRING_HOME=$(mktemp -d)
# A runtime folder of the test's own: the clients' single-instance sockets live there, and a
# client of another test running beside this one under the same profile name must not take
# this test's start as a second start of its own.
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
LAUNCHER=
cleanup() {
    [ -n "$LAUNCHER" ] && kill "$LAUNCHER" 2>/dev/null || true
    pkill -P $$ gnome-keyring 2>/dev/null || true
    rm -rf "$KEYRING_HOME" "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT
/usr/libexec/at-spi-bus-launcher --launch-immediately &
LAUNCHER=$!
for _ in $(seq 1 100); do
    dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
    sleep 0.1
done
printf %s gui-test | HOME="$KEYRING_HOME" XDG_DATA_HOME="$KEYRING_HOME" \
    gnome-keyring-daemon --unlock --components=secrets >/dev/null
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# The GUI tests use the system's Python, which has the accessibility bindings.
exec /usr/bin/python3 "$HERE/$1" "${@:2}"
