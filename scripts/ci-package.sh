#!/usr/bin/env bash
# CI stage: the Debian package. Builds it with CPack, installs it with
# apt-get on this machine, runs `kxsnap version` and `kxsnap demo` from the
# installed paths, removes it again and checks that nothing of it is left.
# Needs root (or sudo) for apt-get.
# Usage: scripts/ci-package.sh [BUILD_DIR]
# A BUILD_DIR configured already (CI passes the README stage's build/) is
# reused with the install prefix /usr: only what the prefix changes is
# compiled again. A new one is configured without tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-package}
# The demo exits 0 only when every step it runs succeeds; 0 here would
# accept a failed step as long as the demo runs to its summary.
demo_must_pass=1

"$top/scripts/install-deps.sh"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
fail() { echo "ci-package: FAILED: $*" >&2; exit 1; }

if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DKX_BUILD_TOOLS=ON >/dev/null
else
  cmake -S "$top" -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DKX_BUILD_TESTS=OFF -DKX_BUILD_TOOLS=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/kxsnappurestor_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/kxsnappurestor_*.deb)
package=$(dpkg-deb -f "$deb" Package)
echo "package: $deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
grep -q 'libc6' <<<"$depends" || fail "no computed dependencies"
contents=$(dpkg-deb -c "$deb")
for f in usr/bin/kxsnap usr/bin/arraysim /libKxSnapPureStor.so usr/share/man/man1/kxsnap.1.gz \
         usr/share/man/man1/arraysim.1.gz usr/share/doc/$package/README.md \
         usr/share/doc/$package/examples/job.json; do
  grep -q -F "$f" <<<"$contents" || fail "the package lacks $f"
done
installed() { [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)" = "install ok installed" ]; }
! installed || fail "$package is installed already; remove it first"

export DEBIAN_FRONTEND=noninteractive
remove() { $sudo apt-get purge -y -qq "$package" >/dev/null 2>&1 || true; }
trap remove EXIT
$sudo apt-get install -y -qq "$deb" >/dev/null
files=$(dpkg-query -L "$package")

# From the installed paths only: nothing of the build tree is reachable.
run() { (cd / && env -i PATH=/usr/bin:/bin "$@"); }
[ "$(run sh -c 'command -v kxsnap')" = /usr/bin/kxsnap ] || fail "kxsnap is not /usr/bin/kxsnap"
out=$(run kxsnap version) || fail "kxsnap version: $out"
echo "$out"
grep -q "18 entry points resolved" <<<"$out" || fail "kxsnap version: $out"
grep -q "^plug-in /usr/bin/\.\./lib/.*libKxSnapPureStor.so$" <<<"$out" || fail "plug-in path: $out"
rc=0
out=$(run kxsnap demo 2>&1) || rc=$?
echo "$out" | sed -n '/^summary/,$p'
grep -q '^summary' <<<"$out" || fail "kxsnap demo did not reach its summary (exit $rc)"
grep -q 'simulator stopped cleanly' <<<"$out" || fail "kxsnap demo: the simulator did not stop cleanly"
[ "$demo_must_pass" -eq 0 ] || [ "$rc" -eq 0 ] || fail "kxsnap demo exited $rc"

trap - EXIT
$sudo apt-get purge -y -qq "$package" >/dev/null
! installed || fail "$package is still installed"
left=$(while read -r f; do if [ -f "$f" ] || [ -L "$f" ]; then echo "$f"; fi; done <<<"$files")
[ -z "$left" ] || fail "files left after removal: $left"
echo "ci-package: $package installed, ran and removed cleanly"
