#!/usr/bin/env bash
# Builds Zorvo Merla and runs the whole test suite: once as built (warnings
# are errors), the unit programs once more as an unprivileged user, the
# Debian package built, installed and played, the HTML bulletin in a
# headless browser, once under AddressSanitizer + UndefinedBehaviorSanitizer,
# then each fuzzer for a bounded time. Installs what is missing on a Debian machine when run as
# root. Exits non-zero on any failure, and when a pass runs no test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

install_missing() {  # package...
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    [ -n "${apt_updated:-}" ] || { apt-get update -qq; apt_updated=1; }
    apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing packages (run as root to install): ${missing[*]}" >&2
  fi
}

install_missing build-essential cmake ninja-build pkg-config libgtest-dev libbenchmark-dev \
  libvterm-dev python3 python3-pyte clang telnet inetutils-telnetd libssl-dev binkd
# The fuzzers need the sanitizer runtime of the clang that is installed.
if command -v clang >/dev/null; then
  clang_major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)
  [ -z "$clang_major" ] || install_missing "libclang-rt-$clang_major-dev"
fi

# Runs ctest in build dir $1 with the remaining arguments; fails when it
# fails or when it ran no test.
run_ctest() {
  local dir=$1; shift
  local log
  log=$(mktemp)
  local status=0
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 300 "$@") \
    2>&1 | tee "$log" || status=1
  grep -Eq '^[0-9]+% tests passed, [0-9]+ tests failed out of [1-9][0-9]*' "$log" || status=1
  rm -f "$log"
  return $status
}

run_suite() {  # build-dir, extra cmake args...
  local dir=$1; shift
  # Tests on whatever an earlier configure (scripts/play.sh) cached.
  cmake -S "$root" -B "$dir" -G Ninja -DZM_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  run_ctest "$dir"
}

# The unit programs as an unprivileged user: refused permissions are real
# then. The build stays root's; the programs, the fixtures they read and the
# binaries they run (zorvo, mkwords) are copied to a scratch directory of nobody's reach (a
# clone in a directory others cannot enter, /root or mktemp -d, keeps the
# build itself out of it), and run there several at a time.
run_unprivileged() {  # build-dir
  local dir=$1
  [ "$(id -u)" = 0 ] || { echo "(not root: the suite above already ran unprivileged)"; return 0; }
  command -v setpriv >/dev/null || { echo "no setpriv: skipped"; return 0; }
  local scratch programs=()
  scratch=$(mktemp -d)
  chmod 1777 "$scratch"
  local stage="$scratch/stage"
  mkdir -p "$stage/bin/tools" "$stage/src/tests"
  cp -r "$root/data" "$stage/src/"
  cp -r "$root/tests/fixtures" "$stage/src/tests/"
  for t in "$dir"/*_test; do
    case $(basename "$t") in e2e_*) ;; *) cp "$t" "$stage/bin/"; programs+=("$stage/bin/$(basename "$t")") ;; esac
  done
  [ ! -x "$dir/zorvo" ] || cp "$dir/zorvo" "$stage/bin/"
  [ ! -x "$dir/tools/mkwords" ] || cp "$dir/tools/mkwords" "$stage/bin/tools/"
  chmod -R a+rX "$stage"
  [ ${#programs[@]} -gt 0 ] || { echo "no unit test programs in $dir"; return 1; }
  local status=0
  printf '%s\n' "${programs[@]}" | (cd "$scratch" && HOME="$scratch" TMPDIR="$scratch" \
    ZM_SOURCE_DIR="$stage/src" ZM_BINARY_DIR="$stage/bin" xargs -P "$jobs" -I{} \
    sh -c 'out=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$1" --gtest_brief=1 2>&1) \
           && echo "$(basename "$1"): passed" \
           || { echo "$(basename "$1"): FAILED"; echo "$out" | tail -40; exit 1; }' sh {}) \
    || status=1
  rm -rf "$scratch"
  echo "${#programs[@]} unit programs as nobody: $([ $status = 0 ] && echo passed || echo FAILED)"
  return $status
}

echo "== build and test =="
run_suite "$root/build" -DZM_WERROR=ON
echo "== unit tests as an unprivileged user =="
run_unprivileged "$root/build"
echo "== the Debian package: built, installed, a game from it =="
install_missing dpkg-dev file
"$root/scripts/deb_test.sh"
echo "== the HTML bulletin in a headless browser =="
# chromium only for this step; without it the step says so and is skipped.
install_missing chromium || true
"$root/scripts/bulletin_shot.sh" "$root/build"
echo "== build and test under ASan + UBSan =="
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$root/build-asan" -DZM_SANITIZE=ON -DZM_BENCH=OFF -DZM_WERROR=ON

if [ "${ZM_SKIP_FUZZ:-0}" != 1 ] && command -v clang++ >/dev/null; then
  echo "== fuzzers (bounded) =="
  fuzz_dir="$root/build-fuzz"
  CXX=clang++ cmake -S "$root" -B "$fuzz_dir" -G Ninja -DZM_SANITIZE=ON \
    -DZM_FUZZ=ON -DZM_TESTS=OFF -DZM_BENCH=OFF >/dev/null
  cmake --build "$fuzz_dir" -j "$jobs"
  seconds=${ZM_FUZZ_SECONDS:-60}
  pids=()
  for fuzzer in "$fuzz_dir"/fuzz/*_fuzz; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    corpus="$root/tests/fuzz/corpus/${name%_fuzz}"
    work="$fuzz_dir/work/$name"
    mkdir -p "$work"
    [ -d "$corpus" ] && cp -r "$corpus/." "$work/" 2>/dev/null || true
    ( cd "$fuzz_dir" && "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -print_final_stats=1 "$work" >"$fuzz_dir/$name.log" 2>&1 \
      && echo "$name: $(grep -m1 stat::number_of_executed_units "$fuzz_dir/$name.log" | awk '{print $2}') executions, no failure" \
      || { echo "$name FAILED"; tail -40 "$fuzz_dir/$name.log"; exit 1; } ) &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  [ $status = 0 ] || exit 1
fi
echo "All tests passed."
