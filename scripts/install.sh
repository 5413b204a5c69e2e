#!/usr/bin/env bash
# Builds Zorvo Merla in release mode and lays out or updates a door directory
# in DIR: zorvo and mkwords, the art, help.txt, words.txt and the day word
# files, and zorvo.cfg.sample, a commented node configuration. A file the
# sysop edited stays, with the new one beside it as <name>.new (see
# scripts/make-door-dir.sh). No zorvo<node>.cfg is written: a BBS that gives
# the drop file with -D needs none, and a local one would hand a caller the
# sysop's screen. Node configurations, scores and logs already there are kept.
set -euo pipefail
[ $# = 1 ] || { echo "usage: $0 DOOR-DIRECTORY" >&2; exit 2; }
cd "$(dirname "$0")/.."
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZM_TESTS=OFF -DZM_BENCH=OFF \
  -DZM_PACKAGE=OFF >/dev/null
cmake --build build-release --target zorvo mkwords -j "$(nproc 2>/dev/null || echo 2)"
cmake --install build-release --prefix "$1"
echo "Installed in $1."
echo "  A local test game:  cd $1 && ./zorvo --local"
echo "  Under a BBS:        ./zorvo -N <node> -D <drop file> (README: Connecting to your BBS)"
echo "  Your own words:     edit words.txt, then ./mkwords words.txt"
echo "  Maintenance:        ./zorvo --check, --players, --bulletin (README: Maintaining the game)"
