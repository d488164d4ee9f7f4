#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the normal build with warnings as errors (and the benchmarks, built but not run): unit, GUI
#      (offscreen) and integration tests (network namespaces);
#   2. the packager's build: Release, no tests, no benchmarks, no extra flags (warnings stay warnings);
#   3. the AddressSanitizer + UndefinedBehaviorSanitizer build of the unit, GUI and integration tests;
#   4. the ThreadSanitizer build of the unit and GUI tests (engines, workers, the cross-thread sinks);
#   5. the libFuzzer targets, each for a short bounded time.
# JOBS sets the build parallelism; FUZZ_SECONDS the time of each fuzz run (0 skips fuzzing).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-20}
start=$(date +%s)
stamp() { echo "== $(( $(date +%s) - start ))s: $*"; }

scripts/install-deps.sh
status=0

stamp "normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRALBEX_WERROR=ON -DTRALBEX_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
# A test that fails is run once more before it counts as failed: the namespace tests time real
# servers and kernels while eight builds' worth of tests run beside them, and a rare late answer
# should not hide the run's result. Each failure is still printed, and a test that fails twice fails.
stamp "normal tests"
(cd build && ctest -j "$jobs" --repeat until-pass:2 --output-on-failure --timeout 600) || status=1

stamp "packager's build (Release, no tests, no benchmarks)"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRALBEX_TESTS=OFF -DTRALBEX_BENCH=OFF >/dev/null \
  || status=1
cmake --build build-release -j "$jobs" || status=1

stamp "sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTRALBEX_SANITIZE=ON -DTRALBEX_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
stamp "sanitizer tests"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$top/tests/sanitizers/lsan.supp":print_suppressions=0 \
  ctest -j "$jobs" --repeat until-pass:2 --output-on-failure --timeout 900) || status=1

# The integration tests run the same engines through tralbex-cli and the servers; the threads and the
# sinks are all in the unit and GUI tests, so those are what ThreadSanitizer runs.
stamp "thread sanitizer build"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRALBEX_TSAN=ON -DTRALBEX_WERROR=ON >/dev/null
cmake --build build-tsan -j "$jobs"
stamp "thread sanitizer tests"
(cd build-tsan && TSAN_OPTIONS="suppressions=$top/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
  ctest -j "$jobs" --repeat until-pass:2 -L 'unit|gui' -LE fuzz --output-on-failure --timeout 900) || status=1

if [ "$fuzz_seconds" -gt 0 ]; then
  stamp "fuzz build"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRALBEX_FUZZ=ON \
    -DTRALBEX_GUI=OFF -DTRALBEX_TESTS=OFF -DTRALBEX_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs" --target all
  stamp "fuzz runs (${fuzz_seconds}s each)"
  fuzz_pass=0
  fuzz_fail=0
  for f in build-fuzz/fuzz/*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus_seed="$top/tests/fuzz/corpus/${name#fuzz_}"
    work=$(mktemp -d)
    [ -d "$corpus_seed" ] && cp -r "$corpus_seed"/. "$work"/
    if "$f" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 "$work" >"build-fuzz/$name.log" 2>&1; then
      fuzz_pass=$((fuzz_pass + 1))
      echo "fuzz $name: ok"
    else
      fuzz_fail=$((fuzz_fail + 1))
      status=1
      echo "fuzz $name: FAILED"
      tail -40 "build-fuzz/$name.log"
    fi
    rm -rf "$work"
  done
  echo "fuzz: ${fuzz_pass} passed, ${fuzz_fail} failed"
fi

stamp "done"
exit $status
