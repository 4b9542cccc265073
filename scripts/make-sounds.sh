#!/usr/bin/env bash
# Makes the chat's two short sounds from plain tones (needs sox with its mp3 writer,
# libsox-fmt-mp3). The committed files are what ships; run this only to change them.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/client/assets/sounds"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# send: a quick upward "blip", two soft sine notes
sox -n -r 44100 -c 1 "$tmp/s1.wav" synth 0.07 sine 784 fade q 0.005 0.07 0.04 vol 0.5
sox -n -r 44100 -c 1 "$tmp/s2.wav" synth 0.11 sine 1175 fade q 0.005 0.11 0.08 vol 0.45
sox "$tmp/s1.wav" "$tmp/s2.wav" "$tmp/send.wav"
sox "$tmp/send.wav" -C 128 "$out/send.mp3" reverb 20 50 40 pad 0 0.05

# receive: a gentle two-note chime, falling, with a little echo
sox -n -r 44100 -c 1 "$tmp/r1.wav" synth 0.16 sine 1047 sine 2094 remix 1,2 \
    fade q 0.005 0.16 0.12 vol 0.45
sox -n -r 44100 -c 1 "$tmp/r2.wav" synth 0.26 sine 784 sine 1568 remix 1,2 \
    fade q 0.005 0.26 0.22 vol 0.45
sox "$tmp/r1.wav" "$tmp/r2.wav" "$tmp/receive.wav"
sox "$tmp/receive.wav" -C 128 "$out/receive.mp3" reverb 30 50 60 pad 0 0.1
echo "sounds written to $out"
