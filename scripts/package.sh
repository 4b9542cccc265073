#!/usr/bin/env bash
# Builds the Debian packages zelto_VERSION_amd64.deb and zelto-server_VERSION_amd64.deb into
# BUILD_DIR/packages and checks them with lintian.
# Usage: scripts/package.sh [--no-build] [BUILD_DIR]   (BUILD_DIR defaults to build/)
#   --no-build: package what BUILD_DIR holds (the tests use it after the normal build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=1
if [ "${1:-}" = "--no-build" ]; then
    build=0
    shift
fi
BUILD_DIR=$(realpath "${1:-${ZELTO_BUILD_DIR:-build}}")

if [ "$build" = 1 ]; then
    bash scripts/install-deps.sh
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target zelto zelto-server
fi

rm -rf "$BUILD_DIR/packages"
(cd "$BUILD_DIR" && cpack -G DEB -B "$BUILD_DIR/packages" >/dev/null)
rm -rf "$BUILD_DIR/packages/_CPack_Packages"
debs=("$BUILD_DIR"/packages/*.deb)
if [ ! -e "${debs[0]}" ]; then
    echo "package: cpack made no package" >&2
    exit 1
fi

# Errors and warnings fail the packaging.
lintian --fail-on error,warning "${debs[@]}"
for deb in "${debs[@]}"; do
    echo "package: $deb"
done
