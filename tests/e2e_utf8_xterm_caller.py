#!/usr/bin/python3
"""A whole turn and the help for a caller on a UTF-8, xterm-class terminal (pyte, a
third-party VT emulator), the caller typing as a telnet client in character
mode does: DEL for Backspace, CR NUL for Enter. The real door runs on an
inherited socket (DOOR32.SYS) with the node set to UTF8 XTERM, headless as a
BBS starts it; the sysop's console is `zorvo --attach 1` on a pty read by a
second pyte screen. After every step rows 1 to 23
of the two screens hold the same characters, Backspace corrections score,
and no code page 437 byte reaches the caller undecoded.

Usage: e2e_utf8_xterm_caller.py ZORVO_BINARY DATA_DIR"""

import fcntl
import os
import pty
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import termios
import time

import pyte

ZORVO, DATA = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def door_dir():
    d = tempfile.mkdtemp(prefix="zm_utf8_")
    for name in os.listdir(DATA):
        if name != "zorvo1.cfg" and os.path.isfile(os.path.join(DATA, name)):
            shutil.copy(os.path.join(DATA, name), d)
    record = lambda text: text.ljust(24).encode()
    for day in range(1, 32):
        with open(os.path.join(d, "ant%d.dat" % day), "wb") as f:
            f.write(record("EASY"))
        with open(os.path.join(d, "anwd%d.dat" % day), "wb") as f:
            f.write(record("HARD") + record("HARDER"))
    with open(os.path.join(d, "DOOR32.SYS"), "w") as f:
        f.write("2\n3\n38400\nTest BBS\n1\nBert Baker\nBert\n50\n60\n1\n1\n")
    return d


class Session:
    def __init__(self, directory):
        self.caller, door_end = socket.socketpair()
        env = dict(os.environ, ZORVO_LINK="UTF8 XTERM", TERM="xterm")
        self.proc = subprocess.Popen(
            [ZORVO, "-N", "1", "-D", "DOOR32.SYS"], cwd=directory, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
            preexec_fn=lambda: os.dup2(door_end.fileno(), 3), pass_fds=(3, door_end.fileno()))
        door_end.close()
        # The sysop watches from a terminal of their own once the node's
        # socket is there.
        sock = os.path.join(directory, "run", "node1.sock")
        end = time.time() + 10
        while not os.path.exists(sock) and time.time() < end:
            time.sleep(0.01)
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, b"\x19\x00\x50\x00\x00\x00\x00\x00")
        self.console = master

        def child():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.watcher = subprocess.Popen(
            [ZORVO, "--attach", "1"], cwd=directory, stdin=slave, stdout=slave, stderr=slave,
            env=env, preexec_fn=child)
        os.close(slave)
        self.caller.setblocking(False)
        os.set_blocking(master, False)
        self.caller_screen = pyte.Screen(80, 25)
        self.caller_stream = pyte.ByteStream(self.caller_screen)
        self.console_screen = pyte.Screen(80, 25)
        self.console_stream = pyte.ByteStream(self.console_screen)
        self.caller_bytes = b""

    def pump(self, seconds=0.05):
        ready, _, _ = select.select([self.caller, self.console], [], [], seconds)
        for r in ready:
            try:
                data = self.caller.recv(65536) if r is self.caller else os.read(self.console, 65536)
            except (BlockingIOError, OSError):
                continue
            if r is self.caller:
                self.caller_bytes += data
                self.caller_stream.feed(data)
            else:
                self.console_stream.feed(data)

    def shows(self, screen, text):
        return any(text in line for line in screen.display)

    def wait(self, texts, seconds=10, since=0):
        """Until the caller's bytes after `since` hold one of `texts`."""
        if isinstance(texts, str):
            texts = [texts]
        end = time.time() + seconds
        while time.time() < end:
            self.pump()
            found = [t for t in texts if t.encode() in self.caller_bytes[since:]]
            if found:
                # The console is painted after the caller's bytes are sent.
                quiet = time.time() + 0.3
                while time.time() < quiet:
                    self.pump()
                return found[0]
        return None

    def rows(self, screen):
        return [line.replace("\x00", " ") for line in screen.display[:23]]

    def step(self, keys, texts):
        since = len(self.caller_bytes)
        self.caller.sendall(keys)
        found = self.wait(texts, since=since)
        check(found is not None, "no %r after %r" % (texts, keys))
        caller, console = self.rows(self.caller_screen), self.rows(self.console_screen)
        for n, (a, b) in enumerate(zip(caller, console), 1):
            check(a == b, "row %d after %r differs:\n caller  %r\n console %r" % (n, keys, a, b))
        return found


def main():
    d = door_dir()
    s = Session(d)
    try:
        if not s.wait("Press Any Key to Continue"):
            log = open(os.path.join(d, "zorvo.log"), errors="replace").read() if os.path.exists(
                os.path.join(d, "zorvo.log")) else ""
            check(False, "no title; zorvo.log: %s; console: %s" % (
                log, "\n".join(l.rstrip() for l in s.console_screen.display if l.strip())))
            return 1
        s.step(b"x", "Your choice")
        s.step(b"1", "Select An Alias")
        # "Zedd", Backspace as DEL, Enter as CR NUL.
        s.step(b"Zedd\x7f\r\x00", "Press Any Key")
        s.step(b"x", "Press Any Key")
        s.step(b"x", "Make Antonyms")
        s.step(b"HARDD\x7f\r\x00", "Make Antonyms")
        s.step(b"HARDERR\x7f\r\x00", "Make Antonyms")
        s.step(b"\r\x00", "Words For This Session")
        s.step(b"x", "Would You Like To See How Many Cities")
        # "Yes" in the chooser: the town map.
        s.step(b"\r\x00", "Press Any Key")
        s.step(b"x", "Complete Word List")
        # "Quit" in the next: the cursor key as a VT terminal sends it.
        s.step(b"\x1b[C", "Quit")
        s.step(b"\r\x00", "Your choice")
        check(s.shows(s.caller_screen, "Your choice"), "back at the menu")
        # The help clears the screen with a form feed: on an xterm-class
        # terminal that must become clear and home.
        s.step(b"4", "Press S to Stop or P to Pause")
        with open(os.path.join(d, "score.dat"), "rb") as f:
            record = f.read()
        check(record[25:50].rstrip() == b"ZED", "alias stored %r" % record[25:50])
        check(record[50:60].strip() == b"100", "score stored %r" % record[50:60])
        # Every byte above 127 the caller got is part of a UTF-8 character.
        try:
            s.caller_bytes.decode("utf-8")
        except UnicodeDecodeError as e:
            check(False, "caller bytes are not UTF-8: %s" % e)
    finally:
        s.caller.close()
        try:
            s.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            s.proc.kill()
            check(False, "the door did not end after the hang-up")
        try:
            s.watcher.wait(timeout=10)
        except subprocess.TimeoutExpired:
            s.watcher.kill()
        shutil.rmtree(d, ignore_errors=True)
    print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
