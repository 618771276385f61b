#!/usr/bin/env bash
# Installs the skrivo32 component into a temporary prefix, then builds the guide's C example against the
# installed files with pkg-config and with a scratch CMake project (find_package), and runs both.
#   install-check.sh BUILD_DIR C_COMPILER "SANITIZER_FLAGS" CONSUMER_SOURCE_DIR LIBDIR
set -euo pipefail
build=$1 cc=$2 flags=$3 consumer=$4 libdir=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

# fontconfig keeps a little memory for the life of the process; under LeakSanitizer that is no leak of ours.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/../../.." && pwd)/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}:print_suppressions=0"

fail() { echo "install-check: $*" >&2; exit 1; }
# The program must load the installed library, not one from the build tree.
uses_installed() {
    ldd "$1" >"$tmp/ldd.txt" || return 1
    local found
    found=$(sed -n 's/.*libskrivo32\.so\.0 => \(.*\) (0x.*/\1/p' "$tmp/ldd.txt")
    [ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$prefix/$libdir/libskrivo32.so.0")" ]
}

cmake --install "$build" --prefix "$prefix" --component skrivo32 >"$tmp/install.log" ||
    { cat "$tmp/install.log" >&2; fail "install failed"; }
for f in "$libdir/libskrivo32.so" "$libdir/libskrivo32.so.0" include/skrivo32/skrivo32.h \
         include/skrivo32/skrivo32_host.h "$libdir/pkgconfig/skrivo32.pc" \
         "$libdir/cmake/skrivo32/skrivo32Config.cmake" "$libdir/cmake/skrivo32/skrivo32ConfigVersion.cmake" \
         "$libdir/cmake/skrivo32/skrivo32Targets.cmake"; do
    [ -e "$prefix/$f" ] || fail "$f was not installed"
done
# Only the library's files: the component must not drag in the server or the viewer.
[ ! -e "$prefix/bin" ] || fail "the skrivo32 component installed programs: $(ls "$prefix/bin")"
soname=$(readelf -d "$prefix/$libdir/libskrivo32.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libskrivo32.so.0" ] || fail "SONAME is '$soname', expected libskrivo32.so.0"

# 1. pkg-config, from PKG_CONFIG_PATH alone (the .pc file finds the prefix it was installed to).
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
version=$(pkg-config --modversion skrivo32) || fail "pkg-config does not find skrivo32"
libs=$(pkg-config --libs skrivo32)
cflags=$(pkg-config --cflags skrivo32)
incdir=$(realpath -m "$(pkg-config --variable=includedir skrivo32)")
[ "$incdir" = "$(realpath "$prefix/include")" ] || fail "includedir '$incdir' is not $prefix/include"
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Werror $flags $cflags "$consumer/example.c" -o "$tmp/example-pc" $libs \
    -Wl,-rpath,"$(realpath "$(pkg-config --variable=libdir skrivo32)")" || fail "building with pkg-config failed"
"$tmp/example-pc" "$tmp/pc.ann" || fail "the pkg-config build did not work"
uses_installed "$tmp/example-pc" || fail "the pkg-config build did not use the installed library"
echo "pkg-config: skrivo32 $version, $cflags $libs"

# 2. find_package in a scratch CMake project.
cmake -S "$consumer" -B "$tmp/consumer-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror $flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$tmp/configure.log" 2>&1 ||
    { cat "$tmp/configure.log" >&2; fail "find_package(skrivo32) failed"; }
cmake --build "$tmp/consumer-build" >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log" >&2; fail "building with find_package failed"; }
"$tmp/consumer-build/example" "$tmp/cmake.ann" || fail "the find_package build did not work"
uses_installed "$tmp/consumer-build/example" || fail "the find_package build did not use the installed library"
echo "find_package: skrivo32::skrivo32 from $prefix"

# 3. The viewer's component: the program and its .desktop file, the program finding the installed
#    library through its run path.
cmake --install "$build" --prefix "$prefix" --component skrivo-viewer >"$tmp/install-viewer.log" ||
    { cat "$tmp/install-viewer.log" >&2; fail "installing the viewer failed"; }
[ -x "$prefix/bin/skrivo-viewer" ] || fail "bin/skrivo-viewer was not installed"
desktop=$prefix/share/applications/skrivo-viewer.desktop
[ -f "$desktop" ] || fail "the viewer's .desktop file was not installed"
grep -q '^Exec=skrivo-viewer ' "$desktop" || fail "the .desktop file does not start skrivo-viewer"
uses_installed "$prefix/bin/skrivo-viewer" || fail "the installed viewer does not use the installed library"
QT_QPA_PLATFORM=offscreen "$prefix/bin/skrivo-viewer" --version >"$tmp/version.txt" 2>/dev/null ||
    fail "the installed viewer does not start"
grep -q "skrivo-viewer $version" "$tmp/version.txt" || fail "the viewer reports '$(cat "$tmp/version.txt")'"
echo "viewer: $(cat "$tmp/version.txt"), $desktop"
