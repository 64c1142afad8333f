#!/usr/bin/env bash
# Builds the libraries and tests for a big-endian target with Debian's cross
# compiler and runs them under qemu-user through CTest.
# Usage: scripts/ci-cross.sh ppc64|s390x
#   ppc64: no libcurl/OpenSSL for the target, so the libcurl client and the
#          tests over real HTTP are left out (KX_WITH_CURL=OFF).
#   s390x: libcurl, OpenSSL and cpp-httplib come from target packages
#          unpacked into a private sysroot; the HTTP integration tests talk
#          to the natively built array simulator (KX_NATIVE_BUILD, default
#          build/, built there if missing). Then the driver end-to-end
#          families (lifecycle, mount, prepare; REST 1.x and 2.x), built
#          natively, run the target's kxsnap and plug-in through qemu
#          (KX_TEST_KXSNAP) against the native simulator.
#   ppc64 has no end-to-end run: the plug-in reaches an array only through
#          libcurl, and Debian 12 has no ppc64 packages (the architecture
#          lives in debian-ports, which this CI cannot reach).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: ci-cross.sh ppc64|s390x}
build=$top/build-$target
jobs=2

timed() {
  local what=$1; shift
  local start=$(date +%s)
  "$@"
  echo "--- $target: $what took $(( $(date +%s) - start )) s"
}

# The target packages libcurl4-openssl-dev, libssl-dev and
# libcpp-httplib-dev with their dependencies, fetched by apt with private
# state and cache folders, so the host's package state is left alone.
# libc6, libgcc-s1 and gcc-12-base come with the cross toolchain.
s390x_sysroot() {
  local sysroot=$1 apt=$top/build-cross-s390x-apt
  [ -f "$sysroot/.complete" ] && return 0
  rm -rf "$sysroot" "$apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$sysroot"
  : >"$apt/status"
  local opts=(-o APT::Architecture=s390x -o APT::Architectures=s390x
              -o Dir::State="$apt" -o Dir::State::Lists="$apt/lists"
              -o Dir::State::status="$apt/status" -o Dir::Cache="$apt/cache"
              -o Debug::NoLocking=1)
  apt-get "${opts[@]}" update -qq
  apt-get "${opts[@]}" install -y -qq --download-only --no-install-recommends \
    libcurl4-openssl-dev libssl-dev libcpp-httplib-dev >/dev/null
  local deb name
  for deb in "$apt"/cache/archives/*.deb; do
    name=$(dpkg-deb -f "$deb" Package)
    case "$name" in libc6|libgcc-s1|gcc-12-base) continue ;; esac
    dpkg-deb -x "$deb" "$sysroot"
  done
  touch "$sysroot/.complete"
}

# Sets arraysim to the native simulator and brings it and the end-to-end
# tests up to date (the native stage has normally built them already).
native=${KX_NATIVE_BUILD:-$top/build}
e2e_tests=(tests/lifecycle/lifecycle_test tests/mount/mount_test tests/prepare/prepare_e2e_test)
native_arraysim() {
  arraysim=$native/tools/arraysim/arraysim
  [ -f "$native/CMakeCache.txt" ] || cmake -S "$top" -B "$native" >/dev/null
  cmake --build "$native" -j "$jobs" --target arraysim "${e2e_tests[@]##*/}" >/dev/null
}

# The native end-to-end tests with the target's kxsnap (and so its plug-in)
# under qemu; each family once as written and once over REST 2.x, two runs
# at a time, each bounded. Prints the passed count of each run. Left out:
# the tests through a remote proxy, whose kxsnap starts itself again as the
# proxy, a target program that cannot be started without binfmt_misc.
e2e_skip='Proxy.*:ProxyPrepare.*:*/Proxied:*ThroughARemoteProxy*:*RunOnTheProxy'
e2e_under_qemu() {
  local libs="$sysroot/usr/lib/s390x-linux-gnu:$sysroot/lib/s390x-linux-gnu"
  export KX_TEST_KXSNAP="qemu-s390x -L /usr/s390x-linux-gnu -E LD_LIBRARY_PATH=$libs $build/tools/kxsnap/kxsnap"
  local logs=$build/e2e-logs runs=() t rest
  rm -rf "$logs"
  mkdir -p "$logs"
  for t in "${e2e_tests[@]}"; do
    for rest in 1 2; do runs+=("$t $rest"); done
  done
  printf '%s\n' "${runs[@]}" | xargs -P "$jobs" -I{} sh -c '
    logs=$0 native=$1 skip=$2; set -- {}; log="$logs/${1##*/}-rest$2.log"
    KX_TEST_FA_REST=$2 KX_TEST_FB_REST=$2 timeout 1200 "$native/$1" --gtest_color=no --gtest_filter="-$skip" >"$log" 2>&1' \
    "$logs" "$native" "$e2e_skip" || true
  local failed=0 log passed
  for log in "$logs"/*.log; do
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' "$log")
    echo "$target end-to-end $(basename "$log" .log): ${passed:-0} passed"
    grep '^\[  FAILED  \]' "$log" || true
    grep -q '^\[  FAILED  \]' "$log" && failed=1
    [ -n "$passed" ] || failed=1
  done
  return "$failed"
}

timed "packages" "$top/scripts/install-deps.sh" "$top/scripts/debian-packages-cross.txt"

# -O1 without debug information compiles about twice as fast as the
# native -O2 -g; the tests run under emulation all the same.
args=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$target.cmake"
      -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG"
      -DKX_BUILD_TESTS=ON -DKX_BUILD_TOOLS=OFF -DKX_BUILD_BENCH=OFF -DKX_BUILD_FUZZ=OFF)
case "$target" in
  ppc64) args+=(-DKX_WITH_CURL=OFF) ;;
  s390x)
    sysroot=$top/build-cross-s390x-sysroot
    timed "sysroot" s390x_sysroot "$sysroot"
    timed "native arraysim" native_arraysim
    args+=(-DKX_WITH_CURL=ON -DKX_CROSS_SYSROOT="$sysroot" -DKX_NATIVE_ARRAYSIM="$arraysim"
           -DKX_BUILD_KXSNAP=ON)
    ;;
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac

timed "configure" cmake -S "$top" -B "$build" "${args[@]}" >/dev/null
# Without the tools, "all" is the libraries, the plug-in and the tests.
timed "build" cmake --build "$build" -j "$jobs"
timed "tests" ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
if [ "$target" = s390x ]; then timed "end-to-end under qemu" e2e_under_qemu; fi
