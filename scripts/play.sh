#!/usr/bin/env bash
# Builds Zorvo Merla if needed and starts a local game (node 1, no drop
# file) in a door directory under build/, made from data/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# The league's signatures need libcrypto's headers (libssl-dev).
if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null || ! command -v g++ >/dev/null ||
   ! dpkg-query -W -f='${Status}' libssl-dev 2>/dev/null | grep -q "ok installed"; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && apt-get install -y -qq build-essential cmake ninja-build libssl-dev >/dev/null
  else
    echo "Please install build-essential, cmake, ninja-build and libssl-dev." >&2; exit 1
  fi
fi
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DZM_TESTS=OFF -DZM_BENCH=OFF >/dev/null
fi
cmake --build build --target zorvo -j "$(nproc 2>/dev/null || echo 2)"
door="$root/build/door"
mkdir -p "$door"
# Fresh art, words and help from data/; the game's own files (scores, the
# round winner, the error log) are kept between plays.
cp -f data/*.ANS data/*.ASC data/*.dat data/help.txt "$door"/ 2>/dev/null || true
[ -f "$door/zorvo1.cfg" ] || cp data/zorvo1.cfg "$door/zorvo1.cfg"
cd "$door"
exec "$root/build/zorvo" --local
