#!/usr/bin/env bash
# Builds Zorvo Merla in release mode (build-bench/), runs every benchmark and
# prints one table of figures (Markdown), each row's peer measured in the same
# run by the same reader: the local terminal emulator against libvterm, bytes
# per write() of a display file, what a door waiting for a key costs and how
# often it wakes, key-to-echo latency, start-up time to the title screen, the
# door's peak memory in a session and in a whole turn at 1,000 / 10,000 /
# 32,766 players, what watchers attached to a node cost its caller against
# no watcher, and the door against plain peers: a 4 MB display painted on the
# console of a local game against a copier of the file to a pty, the same
# display headless to a socket against a copier to a socket, key to echo
# against a process that echoes every byte; the league hub receiving and
# merging packets. The last line says which build and machine.
#
# Needs cmake, ninja, a C++ compiler, libbenchmark-dev, python3; libvterm-dev
# for the comparison. Fails only when the build does; never on the figures.
# The benchmarks' own output is kept in build-bench/bench-results/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build-bench"
results="$build/bench-results"
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZM_TESTS=OFF \
  -DZM_BENCH=ON >/dev/null
targets=(zorvo terminal_bench link_bench display_bench idle_bench startup_bench watch_bench
         score_bench peer_bench league_bench)
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >/dev/null

mkdir -p "$results"
run() {  # name, command...: output to $results/name, never fails
  local name=$1; shift
  echo "running $name..." >&2
  "$@" >"$results/$name" 2>"$results/$name.err" || echo "$name failed: see $results/$name.err" >&2
}
# Nine rounds of every case in random order, the median of each: the
# emulator and libvterm meet the same moments of a machine whose speed
# comes and goes.
run terminal.json "$build/bench/terminal_bench" --benchmark_format=json --benchmark_repetitions=9 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
run link.json "$build/bench/link_bench" --benchmark_format=json
run display.json "$build/bench/display_bench" --benchmark_format=json
run idle.txt "$build/bench/idle_bench"
run startup.txt "$build/bench/startup_bench" "$build/zorvo" "$root/data" 10
run watch.txt "$build/bench/watch_bench" "$build/zorvo" "$root/data"
run score.txt "$build/bench/score_bench"
run league.txt "$build/bench/league_bench"
run peer.txt "$build/bench/peer_bench" "$build/zorvo" "$root/data"

python3 - "$results" <<'EOF'
import json, os, platform, re, sys

results = sys.argv[1]

def read(name):
    try:
        with open(os.path.join(results, name)) as f:
            return f.read()
    except OSError:
        return ""

def benchmarks(name):
    # A benchmark run several times is taken at its median.
    try:
        found = {}
        for b in json.loads(read(name))["benchmarks"]:
            if b.get("run_type") != "aggregate":
                found.setdefault(b["name"], b)
            elif b.get("aggregate_name") == "median":
                found[b["run_name"]] = b
        return found
    except (ValueError, KeyError):
        return {}

def grab(pattern, text, fmt="{}"):
    m = re.search(pattern, text)
    return fmt.format(*m.groups()) if m else "n/a"

rows = []
term = benchmarks("terminal.json")
def mbps(name):
    b = term.get(name)
    return b["bytes_per_second"] / 1e6 if b else None

for label, ours, theirs in [
        ("Terminal emulator, text lines that scroll", "BM_Local/plain", "BM_Vterm/plain"),
        ("Terminal emulator, a colour change every word", "BM_Local/sgr", "BM_Vterm/sgr"),
        ("Terminal emulator, AVATAR (libvterm: the same screen in ANSI)",
         "BM_Local/avatar", "BM_Vterm/avatar_as_ansi"),
        ("Terminal emulator, that screen in ANSI (moves, colours, erases)",
         "BM_Local/avatar_as_ansi", "BM_Vterm/avatar_as_ansi")]:
    a, b = mbps(ours), mbps(theirs)
    if a is None:
        rows.append((label, "n/a"))
    elif b is None:
        rows.append((label, "%.0f MB/s (libvterm not built)" % a))
    else:
        rows.append((label, "%.0f MB/s, %.1fx libvterm (%.0f MB/s)" % (a, a / b, b)))
# The AVATAR stream draws a step in fewer bytes than the ANSI one libvterm
# reads, so bytes a second do not compare: drawing steps a second do.
steps = [term.get(n, {}).get("items_per_second") for n in ("BM_Local/avatar", "BM_Vterm/avatar_as_ansi")]
if all(steps):
    rows.append(("Terminal emulator, AVATAR against libvterm on the same screen in ANSI, "
                 "drawing steps a second",
                 "%.1f M/s, %.1fx libvterm (%.1f M/s)" % (steps[0] / 1e6, steps[0] / steps[1],
                                                          steps[1] / 1e6)))
per_byte = [mbps("BM_LocalPerByte/" + n) for n in ("plain", "sgr", "avatar")]
rows.append(("Terminal emulator, one byte per call: text / colours / AVATAR",
             " / ".join("%.0f" % v if v else "n/a" for v in per_byte) + " MB/s"))

link = benchmarks("link.json")
for label, name in [
        ("64 KB display file to a socket, bytes per write()",
         "BM_DisplayFileToSocket/telnet:0/flush_each:0"),
        ("The same with telnet (255 doubled)", "BM_DisplayFileToSocket/telnet:1/flush_each:0"),
        ("The same, flushed after every 12-byte piece",
         "BM_DisplayFileToSocket/telnet:0/flush_each:1")]:
    b = link.get(name)
    rows.append((label, "n/a" if not b else "%.0f bytes (%.0f writes a file, %.0f MB/s)" % (
        b["bytes_per_write"], b["writes_per_file"], b["bytes_per_second"] / 1e6)))

shown = benchmarks("display.json").get("BM_DisplayFileThroughSendText")
rows.append(("The same through the display code (SendText, emulator, key checks)",
             "n/a" if not shown else "%.0f MB/s, %.0f bytes per write()" % (
                 shown["bytes_per_second"] / 1e6, shown["bytes_per_write"])))

idle = read("idle.txt")
m = re.search(r"idle wait, IdleRelease 1: ([\d.]+) s waited.*?CPU ([\d.]+) s = ([\d.]+)% of a core, "
              r"\d+ releases \(([\d.]+)/s.*?context switches \(([\d.]+)/s\)", idle)
if m:
    wall, cpu, pct, releases, switches = map(float, m.groups())
    rows.append(("CPU per second of waiting for a key (IdleRelease 1)",
                 "%.3f ms (%.4f%% of a core)" % (cpu / wall * 1000, pct)))
else:
    rows.append(("CPU per second of waiting for a key (IdleRelease 1)", "n/a"))
def percent(pattern, digits):
    value = grab(pattern, idle)
    return value if value == "n/a" else "%.*f%% of a core" % (digits, float(value))
rows.append(("The same wait as a busy loop (IdleRelease 0)",
             percent(r"IdleRelease 0: .*?= ([\d.]+)% of a core", 0)))
rows.append(("Sysop chat with nobody typing, CPU",
             percent(r"idle chat: .*?= ([\d.]+)% of a core", 2)))
rows.append(("Key to echo over a socket, p50 / p99",
             grab(r"key to echo, IdleRelease 1: .*?p50 (\d+) us, p99 (\d+) us", idle,
                  "{} us / {} us")))

startup = read("startup.txt")
rows.append(("Wake-ups per second of the door waiting for a key (goal: under 0.05)",
             grab(r"waiting for a key at the title: ([\d.]+) s, (\d+) wake-ups \(([\d.]+)/s\)",
                  startup, "{2} ({1} in {0} s)")))
rows.append(("Start-up to the title, the character set set on the node (no probe)",
             grab(r"character set set on the node: (\d+) runs, median ([\d.]+) ms.*?CPU median "
                  r"([\d.]+) ms", startup, "{1} ms, {2} ms of CPU (medians of {0})")))
rows.append(("Start-up to the title, the probe answered at once, against a trivial program "
             "printing the title (goal 1.5x)",
             grab(r"the probe answered at once: \d+ runs, median ([\d.]+) ms.*?; ([\d.]+)x the "
                  r"trivial peer\n.*?trivial peer: (\d+) runs, median ([\d.]+) ms", startup,
                  "{0} ms against {3} ms: {1}x (medians of {2})")))
rows.append(("Start-up to the title, CPU time: the probe answered at once / the trivial program",
             grab(r"the probe answered at once: .*?CPU median ([\d.]+) ms.*\n.*?trivial peer: .*?"
                  r"CPU median ([\d.]+) ms", startup, "{0} ms / {1} ms")))
rows.append(("Peak RSS of the door in a whole session",
             grab(r"session: played.*?peak RSS (\d+) KB", startup, "{} KB")))
turns = {p: grab(r"whole turn, %s players: played.*?peak RSS (\d+) KB" % p, startup)
         for p in ("1000", "10000", "32766")}
rows.append(("Peak RSS of a whole turn (title, menu, new player's turn, summary), "
             "1,000 / 10,000 / 32,766 players",
             " / ".join(turns.values()) + " KB"))

watch = read("watch.txt")
none = re.search(r"watchers 0: throughput ([\d.]+)", watch)
for label, pattern in [("0 watchers", r"watchers 0: (.*)"), ("1 watcher", r"watchers 1: (.*)"),
                       ("3 watchers", r"watchers 3: (.*)"),
                       ("1 watcher that never reads", r"watchers 0 \+ 1 not reading: (.*)")]:
    m = re.search(pattern, watch)
    value = m.group(1) if m else "n/a"
    t = re.match(r"throughput ([\d.]+)", value)
    if t and none and label != "0 watchers":
        value += "; throughput %.2fx no watcher's" % (float(t.group(1)) / float(none.group(1)))
    rows.append(("4 MB display and key echo to a headless door's caller, " + label, value))
peer = read("peer.txt")
for label, kind, goal in [
        ("a local game painting the console on a pty, against a copier to a pty",
         "a local game painting the console on a pty", "50%"),
        ("headless beside a socket, against a copier to a socket",
         "headless beside a socket", "80%")]:
    rows.append(("4 MB display, %s (goal %s)" % (label, goal),
                 grab(re.escape("door %s: " % kind) + r"([\d.]+) MB/s against .*?: ([\d.]+) MB/s = (\d+)%",
                      peer, "{0} MB/s against {1} MB/s = {2}%")))
rows.append(("Key to echo, door p50 / p99 and CPU a key against an echo process's, first of "
             "five runs",
             grab(r"run 1, \d+ keys: door p50 (\d+) us, p99 (\d+) us, CPU ([\d.]+) us a key; echo "
                  r"process p50 (\d+) us, p99 (\d+) us, CPU ([\d.]+) us a key; p99 ([\d.]+)x", peer,
                  "{} / {} us, {} us of CPU against {} / {} us, {} us of CPU: {}x")))
rows.append(("Key to echo, the worst p99 of five runs against the echo process's "
             "(goal: 1.2x in every run)",
             grab(r"key to echo: (\d+) of (\d+) runs measured, worst p99 ([\d.]+)x the echo "
                  r"process ?([^\n]*)", peer, "{2}x ({0} of {1} runs measured) {3}")))
score = read("score.txt")
for what, label in [("score list first page", "Score list, first page"),
                    ("turn file work, returning player", "A turn's score-file work, returning player (last record)"),
                    ("turn file work, new player", "A turn's score-file work, new player")]:
    for players in ("1000", "10000", "32766", "100000"):
        cells, peak = [], 0
        for spread in ("equal", "~300 values", "distinct"):
            m = re.search(re.escape("%s, %s players, %s: " % (what, players, spread)) +
                          r"(refused \(failure (\d+)\) )?median ([\d.]+) ms, peak RSS (\d+) KB", score)
            if not m:
                cells.append("n/a")
                continue
            cells.append(("refused %s in %.2f" % (m.group(2), float(m.group(3)))) if m.group(1)
                         else "%.2f" % float(m.group(3)))
            peak = max(peak, int(m.group(4)))
        rows.append(("%s, %s players: equal / ~300 / distinct" % (label, players),
                     "%s ms, peak RSS %d KB" % (" / ".join(cells), peak)))
rows.append(("The score benchmark's process at rest (peak RSS)",
             grab(r"at rest: peak RSS (\d+) KB", score, "{} KB")))
league = read("league.txt")
for what, label in [("league receive, one packet of 32766 players, 50 boards",
                     "The hub receives one packet of 32766 players, league of 50 boards"),
                    ("league merge, 49 packets of 32766 players, 50 boards",
                     "The hub merges a league of 50 boards (49 packets of 32766 players)")]:
    m = re.search(re.escape(what) + r": median ([\d.]+) ms, peak RSS (\d+) KB", league)
    rows.append((label, "%.1f ms, peak RSS %s KB" % (float(m.group(1)), m.group(2)) if m else "n/a"))
rows.append(("The league benchmark's process at rest (peak RSS)",
             grab(r"league at rest: median [\d.]+ ms, peak RSS (\d+) KB", league, "{} KB")))

width = max(len(r[0]) for r in rows)
vwidth = max(len(r[1]) for r in rows)
print("| %-*s | %-*s |" % (width, "measure", vwidth, "result"))
print("|%s|%s|" % ("-" * (width + 2), "-" * (vwidth + 2)))
for label, value in rows:
    print("| %-*s | %-*s |" % (width, label, vwidth, value))

cpu = "unknown processor"
try:
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
except OSError:
    pass
commit = os.popen("git rev-parse --short HEAD 2>/dev/null").read().strip() or "unknown commit"
dirty = " with local changes" if os.popen("git status --porcelain 2>/dev/null").read().strip() else ""
compiler = "unknown compiler"
m = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$",
              read(os.path.join("..", "CMakeCache.txt")), re.M)
if m:
    compiler = os.popen("'%s' --version 2>/dev/null" % m.group(1)).readline().strip() or m.group(1)
print("\nCMake Release build of %s%s (%s); %s, %d cores, Linux %s." % (
    commit, dirty, compiler, cpu, os.cpu_count() or 0, platform.release()))
EOF
