#!/usr/bin/env bash
# The installed desktop entry makes zelto the handler of zelto:// links: installs the client
# into a throwaway XDG data folder, looks the handler up with xdg-mime and opens a link with
# xdg-open, whose command (a stand-in for zelto on PATH) must receive the link.
# Usage: test_scheme_handler.sh BUILD_DIR
set -euo pipefail
BUILD_DIR=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Nothing of the machine's own desktop may answer.
mkdir -p "$tmp/empty" "$tmp/config" "$tmp/bin"
export XDG_DATA_HOME="$tmp/prefix/share" XDG_DATA_DIRS="$tmp/empty"
export XDG_CONFIG_HOME="$tmp/config" XDG_CONFIG_DIRS="$tmp/empty"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID BROWSER || true

# Before the installation nothing handles the scheme: the answer below comes from our entry.
before=$(xdg-mime query default x-scheme-handler/zelto || true)
[ -z "$before" ] || fail "a handler is known before the installation: $before"

cmake --install "$BUILD_DIR" --component client --prefix "$tmp/prefix" >/dev/null
desktop=$XDG_DATA_HOME/applications/zelto.desktop
[ -f "$desktop" ] || fail "no desktop entry installed at $desktop"
[ -x "$tmp/prefix/bin/zelto" ] || fail "no zelto binary installed"
[ -f "$XDG_DATA_HOME/icons/hicolor/512x512/apps/zelto.png" ] || fail "no icon in the hicolor theme"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects zelto.desktop"

# what the package's trigger does on a real installation
update-desktop-database "$XDG_DATA_HOME/applications"
handler=$(xdg-mime query default x-scheme-handler/zelto)
[ "$handler" = "zelto.desktop" ] || fail "xdg-mime names \"$handler\", not zelto.desktop"

# xdg-open runs the entry's Exec line (zelto %u) with the link.
cat > "$tmp/bin/zelto" <<STUB
#!/bin/sh
printf '%s\n' "\$@" > "$tmp/received"
STUB
chmod +x "$tmp/bin/zelto"
PATH="$tmp/bin:$PATH" DISPLAY=${DISPLAY:-:99} xdg-open 'zelto://ombrel?from=browser' ||
    fail "xdg-open failed"
for _ in $(seq 50); do
    [ -s "$tmp/received" ] && break
    sleep 0.1
done
[ "$(cat "$tmp/received" 2>/dev/null)" = "zelto://ombrel?from=browser" ] ||
    fail "zelto received \"$(cat "$tmp/received" 2>/dev/null)\" instead of the link"
echo "PASS: zelto.desktop handles x-scheme-handler/zelto"
