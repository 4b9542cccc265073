#!/usr/bin/env bash
# Runs tests/gui/two_clients.py headless: a virtual display, a session bus with the
# accessibility bus on it, and the address of that bus handed to both clients.
#   run_two_clients.sh <zelto binary> <zelto-server binary>
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
if [ -z "${ZELTO_GUI_INNER:-}" ]; then
    export ZELTO_GUI_INNER=1
    exec xvfb-run -a -s "-noreset -screen 0 1600x900x24" dbus-run-session -- bash "$0" "$@"
fi
/usr/libexec/at-spi-bus-launcher --launch-immediately &
LAUNCHER=$!
trap 'kill $LAUNCHER 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
    ADDRESS=$(dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus \
        org.a11y.Bus.GetAddress 2>/dev/null | sed -n 's/^ *string "\(.*\)"$/\1/p') || true
    [ -n "${ADDRESS:-}" ] && break
    sleep 0.1
done
export AT_SPI_BUS_ADDRESS="$ADDRESS"
# The clients have session buses of their own (each its own keyring); a11y_bus_proxy.py on
# each of them, and the root window property that Qt on X11 also reads, point them at this
# accessibility bus (-noreset keeps the property when its writer disconnects).
xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "$ADDRESS"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
exec /usr/bin/python3 "$HERE/two_clients.py" "$@"
