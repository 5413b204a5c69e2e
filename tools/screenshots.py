#!/usr/bin/env python3
"""Makes the README screenshots from what a caller's terminal receives.

    python3 tools/screenshots.py [--no-build] [--out DIR]    (default: docs/)

Builds the door in release mode (build-bench/), lays out a door directory
from data/ in a temporary folder with a DOOR32.SYS drop file for an ANSI
caller, and runs the real binary as a BBS would: the sysop's console on a
pty, the caller on a socketpair (ZORVO_LINK=FD:3). It then plays through
the title screen, the main menu, a first turn up to the town map, and the
word of the day with two antonyms typed. For each screen it keeps the
caller's bytes from the last clear-screen to the moment the door waits for
a key (the screen is complete), writes them to build-bench/screens/NAME.ans
and turns that into DIR/NAME.png with ansilove.

Needs python3 and ansilove (Debian package ansilove).
"""

import argparse
import fcntl
import os
import pty
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
CLEAR = b"\x1b[2J"
DAY_RECORD = 24  # bytes per entry of the day word files

DOOR32 = ("2\r\n"            # comm type: telnet (a socket)
          "3\r\n"            # the socket's descriptor
          "38400\r\n"
          "Zorvo BBS\r\n"
          "1\r\n"
          "Alex Reader\r\n"
          "Alex\r\n"
          "100\r\n"
          "60\r\n"           # minutes left
          "1\r\n"            # emulation: ANSI
          "1\r\n")           # node


def build():
    if not os.path.exists(os.path.join(BUILD, "build.ninja")):
        subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DZM_TESTS=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "zorvo",
                    "-j", str(os.cpu_count() or 2)], check=True)


def make_door_dir():
    door = tempfile.mkdtemp(prefix="zm_screens_")
    data = os.path.join(ROOT, "data")
    for name in os.listdir(data):
        if name != "zorvo1.cfg":
            shutil.copy(os.path.join(data, name), door)
    drop = os.path.join(door, "door32.sys")
    with open(drop, "w", newline="") as f:
        f.write(DOOR32)
    with open(os.path.join(door, "zorvo1.cfg"), "w", newline="") as f:
        f.write(drop + "\r\n\r\nN\r\nN\r\nY\r\n0\r\n")
    return door


def day_records(path):
    with open(path, "rb") as f:
        raw = f.read()
    return [raw[i:i + DAY_RECORD].decode("cp437").strip()
            for i in range(0, len(raw) - DAY_RECORD + 1, DAY_RECORD)]


class Door:
    """The door process with the caller's end of its socket and the master
    side of its console pty; everything the caller receives is kept."""

    def __init__(self, binary, door_dir):
        caller, door_end = socket.socketpair()
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        link_fd = door_end.fileno()

        def child_setup():
            # The console pty becomes the controlling terminal; the caller's
            # socket is descriptor 3, as the drop file says.
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            os.dup2(link_fd, 3)

        env = dict(os.environ, ZORVO_LINK="FD:3", TERM="xterm")
        self.proc = subprocess.Popen([binary, "1"], cwd=door_dir, stdin=slave,
                                     stdout=slave, stderr=slave, pass_fds=(3,),
                                     preexec_fn=child_setup, env=env)
        door_end.close()
        os.close(slave)
        self.caller = caller
        self.console = master
        self.received = b""

    def pump(self, seconds):
        """Reads both sides for `seconds`; True if the caller got anything."""
        got = False
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return got
            ready, _, _ = select.select([self.caller, self.console], [], [], left)
            if self.caller in ready:
                data = self.caller.recv(65536)
                if not data:
                    return got
                self.received += data
                got = True
            if self.console in ready:
                try:
                    os.read(self.console, 65536)
                except OSError:
                    pass

    def wait_for(self, text, since, deadline=10.0):
        """Waits until `text` arrives after offset `since`, then until the
        door has been quiet for a moment: it is waiting for a key."""
        end = time.monotonic() + deadline
        while self.received.find(text, since) < 0:
            if time.monotonic() > end:
                raise RuntimeError("the door never sent %r; got %r"
                                   % (text, self.received[-400:]))
            self.pump(0.05)
        while self.pump(0.3):
            pass
        return len(self.received)

    def screen(self):
        """The caller's bytes since the last clear-screen."""
        at = self.received.rfind(CLEAR)
        return b"\x1b[0m" + self.received[at + len(CLEAR):] if at >= 0 else self.received

    def send(self, keys):
        self.caller.sendall(keys)

    def hang_up(self):
        self.caller.close()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.console)


def play(door, antonyms):
    """Plays to each screen; returns {name: bytes}."""
    screens = {}
    at = door.wait_for(b"Press Any Key to Continue", 0)
    screens["title"] = door.screen()
    door.send(b" ")
    at = door.wait_for(b"Your choice:", at)
    screens["menu"] = door.screen()
    door.send(b"1")
    at = door.wait_for(b"Please Select An Alias For This Game: ", at)
    door.send(b"Wordsmith\r")
    at = door.wait_for(b"Press Any Key To Continue", at)  # the rules
    door.send(b" ")
    at = door.wait_for(b"Press Any Key to Continue", at)
    screens["map"] = door.screen()
    door.send(b" ")
    at = door.wait_for(b"Make Antonyms For The Above Word: ", at)
    for word in antonyms:
        door.send(word.encode("ascii") + b"\r")
        # The points are shown, a second's pause, then the entry box again.
        at = door.wait_for(b"Make Antonyms For The Above Word: ", at)
    screens["words"] = door.screen()
    return screens


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"))
    args = parser.parse_args()
    if shutil.which("ansilove") is None:
        sys.exit("ansilove is missing (apt-get install ansilove)")
    if not args.no_build:
        build()

    door_dir = make_door_dir()
    # The door plays the day of the month of its own clock.
    day = time.localtime().tm_mday
    antonyms = day_records(os.path.join(door_dir, "anwd%d.dat" % day))
    antonyms = sorted(antonyms, key=len)[:2]
    door = Door(os.path.join(BUILD, "zorvo"), door_dir)
    try:
        screens = play(door, antonyms)
    finally:
        door.hang_up()
        shutil.rmtree(door_dir, ignore_errors=True)

    ans_dir = os.path.join(BUILD, "screens")
    os.makedirs(ans_dir, exist_ok=True)
    os.makedirs(args.out, exist_ok=True)
    for name, data in screens.items():
        ans = os.path.join(ans_dir, name + ".ans")
        png = os.path.join(args.out, name + ".png")
        with open(ans, "wb") as f:
            f.write(data)
        subprocess.run(["ansilove", "-q", "-c", "80", "-o", png, ans], check=True)
        print("%s (%d bytes of ANSI) -> %s" % (name, len(data), os.path.relpath(png, ROOT)))


if __name__ == "__main__":
    main()
