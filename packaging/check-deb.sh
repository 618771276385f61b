#!/usr/bin/env bash
# Builds the Debian packages from a build folder into a temporary folder and checks their file lists and
# control fields with dpkg-deb: velmarsrv (the server) and libskrivo32 (the annotation library for
# application developers, with skrivo-viewer). Installs nothing. Usage: check-deb.sh <build folder>
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; exit 1; }
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
only_one() { # the single file matching a pattern in the output folder
    local found=("$out"/$1)
    [ "${#found[@]}" -eq 1 ] && [ -e "${found[0]}" ] || { echo "FAIL: expected one $1, found: ${found[*]}" >&2; exit 1; }
    echo "${found[0]}"
}
deb=$(only_one 'velmarsrv_*.deb')
lib=$(only_one 'libskrivo32_*.deb')
[ "$(ls "$out"/*.deb | wc -l)" -eq 2 ] || fail "unexpected packages: $(ls "$out"/*.deb)"
arch=$(dpkg --print-architecture)
# Fields common to both packages.
for p in "$deb" "$lib"; do
    [ "$(dpkg-deb -f "$p" Architecture)" = "$arch" ] || fail "$(basename "$p"): Architecture"
    [ -n "$(dpkg-deb -f "$p" Version)" ] || fail "$(basename "$p"): no Version"
    [ -n "$(dpkg-deb -f "$p" Maintainer)" ] || fail "$(basename "$p"): no Maintainer"
    # Nothing outside the package's own places (no build paths, home folders or /usr/etc).
    dpkg-deb -c "$p" | awk '{print $6}' | grep -vE '^\./(usr|etc)(/|$)' | grep -vxF './' &&
        fail "$(basename "$p"): files outside /usr and /etc"
    dpkg-deb -c "$p" | awk '{print $6}' | grep -E '^\./usr/(local|etc)/' && fail "$(basename "$p"): files under /usr/local or /usr/etc"
done

# The server package.
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/velmarsrv \
    ./usr/share/applications/velmarsrv.desktop \
    ./etc/xdg/autostart/velmarsrv.desktop \
    ./usr/share/icons/hicolor/16x16/apps/velmarsrv.png \
    ./usr/share/icons/hicolor/32x32/apps/velmarsrv.png \
    ./usr/share/icons/hicolor/48x48/apps/velmarsrv.png \
    ./usr/share/icons/hicolor/256x256/apps/velmarsrv.png \
    ./usr/lib/systemd/system/velmarsrv.service \
    ./usr/lib/udev/rules.d/70-velmar-controller.rules \
    ./usr/share/velmarsrv/web/Templates/ServerFunctionInvoker.html \
    ./usr/share/velmarsrv/web/js/ServerFunctionExecutor.js \
    ./usr/share/velmarsrv/web/css/velmar.css; do
    grep -qxF "$f" <<<"$files" || fail "velmarsrv: missing $f"
done
grep -qE '^\./usr/lib/([^/]*/)?velmarsrv/velmarsrv-janela\.so$' <<<"$files" || fail "velmarsrv: missing the window module"
grep -qE '^\./usr/lib/([^/]*/)?velmarsrv/velmarsrv-libfprint\.so$' <<<"$files" ||
    fail "velmarsrv: missing the libfprint reader module"
grep -E 'skrivo' <<<"$files" && fail "velmarsrv carries skrivo32 files"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velmarsrv ] || fail "Package is $(field Package)"
for dep in libqt6widgets6 libhidapi-hidraw0 libsqlite3-0 libsodium23 libssl3 libfprint-2-2 fonts-dejavu-core; do
    grep -qw "$dep" <<<"$(field Depends)" || fail "velmarsrv Depends lacks $dep: $(field Depends)"
done
grep -qw libskrivo32 <<<"$(field Depends)" && fail "velmarsrv depends on libskrivo32"

# The annotation library's package: library, headers, pkg-config and CMake files, readers, settings file,
# and the viewer with its menu entry.
lfiles=$(dpkg-deb -c "$lib" | awk '{print $6}')
libdir=$(grep -oE '^\./usr/lib/([^/]*/)?libskrivo32\.so$' <<<"$lfiles" | head -1 | xargs -r dirname)
[ -n "$libdir" ] || fail "libskrivo32: missing libskrivo32.so"
for f in "$libdir/libskrivo32.so" "$libdir/libskrivo32.so.0" \
    "$libdir/libskrivo32-reader.so" "$libdir/libskrivo32-tiff.so" \
    ./usr/include/skrivo32/skrivo32.h ./usr/include/skrivo32/skrivo32_host.h \
    "$libdir/pkgconfig/skrivo32.pc" \
    "$libdir/cmake/skrivo32/skrivo32Config.cmake" "$libdir/cmake/skrivo32/skrivo32ConfigVersion.cmake" \
    "$libdir/cmake/skrivo32/skrivo32Targets.cmake" \
    ./etc/skrivo32/skri_txt.ini \
    ./usr/bin/skrivo-viewer ./usr/share/applications/skrivo-viewer.desktop; do
    grep -qxF "$f" <<<"$lfiles" || fail "libskrivo32: missing $f"
done
grep -qE '^\./usr/lib/([^/]*/)?libskrivo32\.so\.0\.' <<<"$lfiles" || fail "libskrivo32: missing the versioned library"
grep -qE 'velmar' <<<"$lfiles" && fail "libskrivo32 carries server files"
lfield() { dpkg-deb -f "$lib" "$1"; }
[ "$(lfield Package)" = libskrivo32 ] || fail "Package is $(lfield Package)"
for dep in libcairo2 libfontconfig1 libmagick++-6.q16-8 fonts-liberation libqt6widgets6; do
    grep -qwF "$dep" <<<"$(lfield Depends)" || fail "libskrivo32 Depends lacks $dep: $(lfield Depends)"
done

# Contents: the service unit and the menu entries name the installed programs; the settings file is a
# conffile (a local translation survives an upgrade); the .pc file and the CMake package point into /usr.
dpkg-deb -x "$deb" "$out/root"
dpkg-deb -x "$lib" "$out/root"
grep -qx 'ExecStart=/usr/bin/velmarsrv --headless --data-dir /var/lib/velmarsrv' \
    "$out/root/usr/lib/systemd/system/velmarsrv.service" || fail "unit's ExecStart"
grep -qx 'Exec=velmarsrv' "$out/root/usr/share/applications/velmarsrv.desktop" || fail "velmarsrv desktop Exec"
desktop=$out/root/usr/share/applications/skrivo-viewer.desktop
grep -qE '^Exec=skrivo-viewer( |$)' "$desktop" || fail "skrivo-viewer desktop Exec: $(grep ^Exec "$desktop")"
grep -qx 'Type=Application' "$desktop" || fail "skrivo-viewer desktop Type"
dpkg-deb --ctrl-tarfile "$lib" | tar -xO ./conffiles 2>/dev/null | grep -qx /etc/skrivo32/skri_txt.ini ||
    fail "libskrivo32: /etc/skrivo32/skri_txt.ini is not a conffile"
PKG_CONFIG_SYSROOT_DIR= PKG_CONFIG_PATH="$out/root/${libdir#./}/pkgconfig" pkg-config --libs skrivo32 |
    grep -qw -- -lskrivo32 || fail "skrivo32.pc: --libs lacks -lskrivo32"
# The viewer finds the library in the package's library folder.
runpath=$(readelf -d "$out/root/usr/bin/skrivo-viewer" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = "\$ORIGIN/$(realpath -m --relative-to=/usr/bin "/${libdir#./}")" ] ||
    fail "skrivo-viewer RUNPATH is '$runpath'"
[ "$failed" -eq 0 ] && echo "packages ok: $(basename "$deb") $(basename "$lib")"
exit "$failed"
