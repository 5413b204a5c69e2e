#!/usr/bin/env bash
# Builds Zorvo Merla and runs the whole test suite: once as built, once under
# AddressSanitizer + UndefinedBehaviorSanitizer, then each fuzzer for a
# bounded time. Installs what is missing on a Debian machine when run as root.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

packages=(build-essential cmake ninja-build pkg-config libgtest-dev
          libbenchmark-dev libvterm-dev python3 python3-pyte clang
          libclang-rt-14-dev wordnet-base)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing packages (run as root to install): ${missing[*]}" >&2
  fi
fi

run_suite() {  # build-dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
}

echo "== build and test =="
run_suite "$root/build"
echo "== build and test under ASan + UBSan =="
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$root/build-asan" -DZM_SANITIZE=ON -DZM_BENCH=OFF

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
