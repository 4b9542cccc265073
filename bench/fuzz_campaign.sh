#!/usr/bin/env bash
# A fuzzing campaign by hand: builds the fuzz targets with clang, libFuzzer and the address and
# undefined-behaviour sanitizers (-DZELTO_FUZZ=ON, in build-fuzz/), then runs each for a while,
# one after the other, keeping what it finds in build-fuzz/fuzz/found/<name>/ (crashes as
# crash-* files in the current folder, to replay: build-fuzz/fuzz/fuzz_<name> crash-...).
# Usage: bench/fuzz_campaign.sh [seconds per target, default 600] [target names...]
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${1:-600}
shift || true
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
    TARGETS=(http_request websocket_frames multipart query_json client_records client_envelope
             diary_answer)
fi

BUILD_DIR=${ZELTO_FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DZELTO_FUZZ=ON -DZELTO_BENCH=OFF
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target "${TARGETS[@]/#/fuzz_}"

export QT_QPA_PLATFORM=offscreen
# Qt's own allocations live as long as the process: not what a campaign looks for.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
for name in "${TARGETS[@]}"; do
    found="$BUILD_DIR/fuzz/found/$name"
    mkdir -p "$found"
    echo "== $name: $SECONDS_EACH s"
    "$BUILD_DIR/fuzz/fuzz_$name" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
        "$found" "fuzz/corpus/$name"
done
