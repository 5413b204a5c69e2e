#!/usr/bin/env bash
# The HTML bulletin in a real headless browser: a door directory with a few
# players, `zorvo --bulletin`, and Debian's chromium taking a screenshot of
# scores.html. BUILD is the build directory (default build). With
# ZM_UPDATE_SHOTS=1 the screenshot replaces docs/bulletin.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-$root/build}
browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || { echo "no chromium: the bulletin screenshot is skipped"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import sys
def rec(name, alias, total, date, flags):
    return (name.ljust(25) + alias.ljust(25) + (" %d" % total).ljust(10) + date + "  " + flags).encode("cp437")
players = [("John Smith", "JOHN", 6210, "12-23-2026", "YYYYYYYYN"),
           ("Ann Lee", "QUEEN ^ANN^", 4100, "12-24-2026", "YYYYYYNNN"),
           ("Bob Stone", "<BOB & CO>", 1230, "12-22-2026", "YYYNNNNNN"),
           ("Zoe Kay", "ZÜRICH", 300, "12-24-2026", "YYNNNNNNN"),
           ("New Player", "ROOKIE", 0, "12-24-2026", "YNNNNNNNN")]
with open(sys.argv[1] + "/score.dat", "wb") as f:
    for p in players: f.write(rec(*p))
with open(sys.argv[1] + "/round.dat", "wb") as f:
    f.write(b'"' + b"MERLIN".ljust(25) + b'","' + b" 7020".ljust(10) + b'"\r\n')
PY
(cd "$work" && "$build/zorvo" --bulletin >/dev/null)
shot=$build/bulletin.png
rm -f "$shot"
"$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars --screenshot="$shot" \
  --window-size=820,400 "file://$work/scores.html" >/dev/null 2>&1 || true
[ -s "$shot" ] || { echo "chromium wrote no screenshot"; exit 1; }
size=$(stat -c %s "$shot")
[ "$size" -gt 5000 ] || { echo "the screenshot is nearly empty ($size bytes)"; exit 1; }
echo "bulletin screenshot: $shot ($size bytes)"
[ "${ZM_UPDATE_SHOTS:-0}" != 1 ] || cp "$shot" "$root/docs/bulletin.png"
