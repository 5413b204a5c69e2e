#!/usr/bin/env bash
# Builds Zorvo Merla in release mode and lays out a door directory in DIR:
# the binary, the art, help.txt, the word files and a commented zorvo1.cfg
# (an existing zorvo1.cfg is kept). Scores and logs already there are kept.
set -euo pipefail
[ $# = 1 ] || { echo "usage: $0 DOOR-DIRECTORY" >&2; exit 2; }
cd "$(dirname "$0")/.."
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZM_TESTS=OFF -DZM_BENCH=OFF >/dev/null
cmake --build build-release --target zorvo -j "$(nproc 2>/dev/null || echo 2)"
cmake --install build-release --prefix "$1" >/dev/null
echo "Installed in $1: start it from there as ./zorvo <node>"
