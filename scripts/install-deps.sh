#!/usr/bin/env bash
# Installs every Debian package Zelto needs to build, run and test.
# Idempotent: installs only what is missing; runs `apt-get update` at most once.
set -euo pipefail

PACKAGES=(
    # build
    cmake ninja-build g++ pkg-config git ccache
    # Debian packages of the client and the server (scripts/package.sh) and their checks
    dpkg-dev fakeroot lintian desktop-file-utils xdg-utils
    # Qt 6 and friends
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
    # the tray icon over D-Bus through Qt's platform layer, without widgets (Linux)
    qt6-base-private-dev
    qt6-websockets-dev qt6-httpserver-dev qt6-multimedia-dev qt6-5compat-dev
    qml6-module-qt5compat-graphicaleffects qt6-svg-dev qt6-shadertools-dev
    qtkeychain-qt6-dev qcoro-qt6-dev libqt6sql6-sqlite libqt6sql6-psql
    # the client's fast JSON reader of message pages
    libsimdjson-dev
    # the SQLite library Qt's SQLite driver runs on: the server's hottest one-row statements
    # use it directly
    libsqlite3-dev
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-dialogs
    qml6-module-qtquick-shapes qml6-module-qtqml-workerscript qml6-module-qttest
    qml6-module-qtmultimedia qml6-module-qtcore qml6-module-qt-labs-platform
    qml6-module-qtqml qml6-module-qtqml-models qml6-module-qt-labs-folderlistmodel
    libqt6opengl6-dev
    # Qt's own texts in Russian (file dialog, standard buttons)
    qt6-translations-l10n
    fonts-noto-color-emoji fonts-dejavu-core
    # server
    libsodium-dev openssl
    # the server's PostgreSQL store (Qt's driver is libqt6sql6-psql above); the storage tests
    # start throwaway clusters with its initdb and postgres; libpq for the statements that
    # bypass Qt's driver
    postgresql libpq-dev
    # events between server instances: Redis publish/subscribe through hiredis; the tests start
    # redis-server instances of their own
    libhiredis-dev redis-server
    # tests and benchmarks
    libbenchmark-dev libgtest-dev
    # fuzzing with libFuzzer and sanitizers (-DZELTO_FUZZ=ON, bench/fuzz_campaign.sh)
    clang libclang-rt-14-dev
    # server load scripts (bench/server_*.sh): load generator, static-file baseline, profiler
    wrk nginx-light linux-perf
    xvfb xauth x11-apps x11-utils imagemagick dbus dbus-x11 gnome-keyring libsecret-tools
    at-spi2-core python3-pyatspi xdotool xclip
    # playing the sounds (Qt Multimedia's GStreamer backend crashes without these)
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    # sound assets (scripts/make-sounds.sh)
    sox libsox-fmt-mp3
)

# Opt-in extras, not needed to build, run or test: ZELTO_DEPS_EXTRA="browser" (space separated).
#   browser: headless Chromium, for screenshots of the web diary page (/ombrel/)
for extra in ${ZELTO_DEPS_EXTRA:-}; do
    case "$extra" in
    browser) PACKAGES+=(chromium) ;;
    *) echo "install-deps: unknown extra group '$extra' (known: browser)" >&2; exit 2 ;;
    esac
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

# PostgreSQL refuses to run as root: tests run as root start their clusters as this account.
ensure_test_account() {
    if [ "$(id -u)" -eq 0 ] && ! getent passwd zelto-test >/dev/null; then
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
            zelto-test
    fi
}

if [ "${#missing[@]}" -eq 0 ]; then
    ensure_test_account
    echo "install-deps: all ${#PACKAGES[@]} packages present"
    exit 0
fi

echo "install-deps: installing ${#missing[@]} missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_test_account
