#!/usr/bin/env bash
# The installed tree: `cmake --install` into a fresh prefix, then the exact
# file list, the SONAMEs and RPATHs, no file naming the build tree, and the
# installed kxsnap finding its libraries, its plug-in and arraysim there.
# Usage: install_tree_test.sh BUILD_DIR LIBDIR BINDIR MANDIR DOCDIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
libdir=$2 bindir=$3 mandir=$4 docdir=$5 version=$6
major=${version%%.*}
stage=$(mktemp -d /tmp/kx-install-test-XXXXXX)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

prefix=$stage/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

expected=$(sort <<LIST
$bindir/arraysim
$bindir/kxsnap
$docdir/README.md
$docdir/arraysim/README.md
$docdir/examples/job.json
$docdir/examples/scenario.json
$docdir/kxsnap/README.md
$libdir/libKxSnapPureStor.so
$libdir/libkxplatform.so.$major
$libdir/libkxplatform.so.$version
$libdir/libkxplatform_http.so.$major
$libdir/libkxplatform_http.so.$version
$mandir/man1/arraysim.1.gz
$mandir/man1/kxsnap.1.gz
LIST
)
actual=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "installed files differ:$(diff <(echo "$expected") <(echo "$actual"))"

lib=$prefix/$libdir bin=$prefix/$bindir
[ ! -L "$lib/libKxSnapPureStor.so" ] || fail "the plug-in is a link"
for name in kxplatform kxplatform_http; do
  soname=$(readelf -d "$lib/lib$name.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$name.so.$major" ] || fail "lib$name SONAME is '$soname'"
  [ "$(readlink "$lib/lib$name.so.$major")" = "lib$name.so.$version" ] || fail "lib$name.so.$major link"
done
for page in kxsnap arraysim; do
  gzip -t "$prefix/$mandir/man1/$page.1.gz" || fail "$page.1.gz is not gzip"
done

# RPATHs relative to the installed file, and nothing of the build tree.
rel_lib=$(realpath -m --relative-to="$bin" "$lib")
readelf -d "$bin/kxsnap" | grep -F "[\$ORIGIN/$rel_lib]" >/dev/null || fail "kxsnap RPATH"
readelf -d "$lib/libKxSnapPureStor.so" | grep -F '[$ORIGIN]' >/dev/null || fail "plug-in RPATH"
if grep -r -l -F "$build" "$prefix"; then fail "installed files name the build tree $build"; fi

# The installed programs use the installed libraries, plug-in and simulator
# (no PATH to find another arraysim, nothing from the build tree).
for file in "$bin/kxsnap" "$lib/libKxSnapPureStor.so"; do
  resolved=$(env -u LD_LIBRARY_PATH ldd "$file" | sed -n 's/.*libkxplatform.so.[0-9]* => \([^ ]*\).*/\1/p')
  [ -n "$resolved" ] && [ "$(realpath "$(dirname "$resolved")")" = "$(realpath "$lib")" ] ||
    fail "$file loads libkxplatform from '$resolved'"
done
out=$(cd "$stage" && env -i "$bin/kxsnap" version) || fail "installed kxsnap version: $out"
grep -F "plug-in $bin/$rel_lib/libKxSnapPureStor.so" <<<"$out" >/dev/null || fail "version: $out"
grep -F "18 entry points resolved" <<<"$out" >/dev/null || fail "version: $out"
out=$(cd "$stage" && env -i "$bin/kxsnap" --record-sleeps demo 2>&1) || fail "installed demo: $out"
grep '^summary' <<<"$out" >/dev/null || fail "installed demo has no summary: $out"
grep 'simulator stopped cleanly' <<<"$out" >/dev/null || fail "installed demo: $out"
echo "install tree ok: $(wc -l <<<"$actual") files"
