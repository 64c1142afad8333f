#!/usr/bin/env bash
# Builds what the ThreadSanitizer stage runs in build-tsan/ (-DKX_TSAN=ON:
# the plug-in, the platform libraries, kxsnap and arraysim all
# instrumented) and runs the concurrency test (many jobs at once in one
# kxsnap process) and the host-log and HTTP client tests. Any report fails:
# halt_on_error ends the process that races, which fails its test.
# Suppressions (scripts/tsan.supp) are for third-party code only.
# Usage: scripts/ci-tsan.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-tsan"

"$top/scripts/install-deps.sh"
# Only what the stage runs: the tests' own targets pull in the plug-in,
# kxsnap, arraysim and the test plug-in; no benchmarks, fuzzers or other
# tests. -O1 with line tables only: reports keep file and line, and the
# instrumented build takes less of CI's two cores.
targets=(parallel_test platform_test http_libcurl_test)
cmake -S "$top" -B "$build" -DKX_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DKX_BUILD_TESTS=ON -DKX_BUILD_TOOLS=ON -DKX_BUILD_BENCH=OFF -DKX_BUILD_FUZZ=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

# Every process the tests start (kxsnap, its proxy children, arraysim)
# inherits these options.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$top/scripts/tsan.supp"
ctest --test-dir "$build" --output-on-failure --timeout 600 -L concurrency
ctest --test-dir "$build" --output-on-failure --timeout 600 -R '^(HostLogTest|HostSleepTest|LibCurlTest)\.'
