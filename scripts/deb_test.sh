#!/usr/bin/env bash
# The Debian package as a sysop meets it: built with CPack, installed with
# dpkg -i, its files checked (stripped programs, copyright and changelog,
# every --help option in the manual page, telnet-login), a door directory
# laid out by /usr/share/zorvo/make-door-dir (which says so), and a
# local game started there from the installed files on a real pty (the title
# screen appears, a key reaches the menu, 5 leaves). Needs root for dpkg; the
# package is removed again unless it was installed before.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
[ "$(id -u)" = 0 ] || { echo "not root: the package step is skipped"; exit 0; }
dir=$root/build-deb
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZM_TESTS=OFF -DZM_BENCH=OFF \
  -DZM_PACKAGE=ON >/dev/null
cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
rm -f "$dir"/zorvo_*.deb
(cd "$dir" && cpack -G DEB >/dev/null 2>&1)
deb=$(ls "$dir"/zorvo_*_amd64.deb)
echo "built $(basename "$deb")"
# League packets are signed with libcrypto: the package must pull it in.
dpkg-deb -f "$deb" Depends | grep -q 'libssl' || { echo "the package does not depend on libssl"; exit 1; }

was_installed=
dpkg-query -W -f='${Status}' zorvo 2>/dev/null | grep -q "ok installed" && was_installed=1
dpkg -i "$deb" >/dev/null
cleanup() {
  [ -n "$was_installed" ] || dpkg -r zorvo >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
scratch=$(mktemp -d)
trap cleanup EXIT

for f in /usr/games/zorvo /usr/lib/zorvo/mkwords /usr/share/zorvo/make-door-dir \
         /usr/share/zorvo/telnet-login /usr/share/zorvo/door/words.txt \
         /usr/share/zorvo/door/league.cfg.sample \
         /usr/share/man/man6/zorvo.6.gz /usr/share/doc/zorvo/copyright \
         /usr/share/doc/zorvo/changelog.gz; do
  [ -e "$f" ] || { echo "the package lacks $f"; exit 1; }
done
[ -x /usr/share/zorvo/telnet-login ] || { echo "telnet-login is not executable"; exit 1; }
grep -q '^Copyright:' /usr/share/doc/zorvo/copyright || { echo "copyright names no holder"; exit 1; }
for prog in /usr/games/zorvo /usr/lib/zorvo/mkwords; do
  file -b "$prog" | grep -q ', stripped' || { echo "$prog is not stripped: $(file -b "$prog")"; exit 1; }
done
# Every option --help shows is in the manual page (as groff writes it: \-).
man_text=$(zcat /usr/share/man/man6/zorvo.6.gz | sed 's/\\-/-/g')
for opt in $(/usr/games/zorvo --help | grep -oE -- '(^|[ [(])--?[A-Za-z][A-Za-z=]*' |
             sed 's/^[ [(]//' | sort -u); do
  printf '%s' "$man_text" | grep -qE -- "(^|[^A-Za-z-])$opt([^A-Za-z]|\$)" ||
    { echo "zorvo(6) lacks $opt (zorvo --help lists it)"; exit 1; }
done

door=$scratch/door
laid_out=$(/usr/share/zorvo/make-door-dir "$door")
case $laid_out in "Laid out $door:"*) ;; *) echo "make-door-dir said: $laid_out"; exit 1 ;; esac
[ -L "$door/zorvo" ] && [ -x "$door/mkwords" ] || { echo "make-door-dir left no programs"; exit 1; }
[ -f "$door/league.cfg.sample" ] && [ ! -e "$door/league.cfg" ] ||
  { echo "make-door-dir must lay out league.cfg.sample, never league.cfg"; exit 1; }
(cd "$door" && ./mkwords --check words.txt >/dev/null)

python3 - "$door" <<'PY'
import os, pty, select, sys, time
door = sys.argv[1]
pid, fd = pty.fork()
if pid == 0:
    os.chdir(door)
    os.environ["TERM"] = "xterm"
    os.execv("/usr/games/zorvo", ["zorvo", "--local"])
seen = b""
def wait_for(text, seconds=20):
    global seen
    end = time.time() + seconds
    while time.time() < end:
        r, _, _ = select.select([fd], [], [], 0.2)
        if r:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
            if text in seen:
                return
    sys.exit("the installed game never showed %r; it showed: %r" % (text, seen[-400:]))
wait_for(b"Press Any Key to Continue")
seen = b""
os.write(fd, b" ")
wait_for(b"Main Menu")
os.write(fd, b"5")
_, status = os.waitpid(pid, 0)
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    sys.exit("the installed game ended with status %r" % status)
print("local game from the installed package: title, menu, exit 0")
PY
grep -q "session end" "$door/zorvo.log" || { echo "no session end in zorvo.log"; exit 1; }
echo "package: installed, door directory laid out, game played"
