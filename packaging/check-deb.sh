#!/usr/bin/env bash
# Builds the Debian package from a build folder into a temporary folder and checks its file list and
# control fields with dpkg-deb. Installs nothing. Usage: check-deb.sh <build folder>
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; exit 1; }
deb=$(ls "$out"/velmarsrv_*.deb)
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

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
    ./usr/include/skrivo32/skrivo32.h \
    ./usr/share/velmarsrv/web/Templates/ServerFunctionInvoker.html \
    ./usr/share/velmarsrv/web/js/ServerFunctionExecutor.js \
    ./usr/share/velmarsrv/web/css/velmar.css; do
    grep -qxF "$f" <<<"$files" || fail "missing $f"
done
grep -qE '^\./usr/lib/[^/]*/?libskrivo32\.so' <<<"$files" || fail "missing libskrivo32.so"
grep -qE '^\./usr/lib/([^/]*/)?velmarsrv/velmarsrv-janela\.so$' <<<"$files" || fail "missing the window module"
# Nothing outside the package's own places (no build paths, no home folders).
grep -vE '^\./(usr|etc)(/|$)' <<<"$files" | grep -vxF './' && fail "files outside /usr and /etc"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velmarsrv ] || fail "Package is $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is $(field Architecture)"
[ -n "$(field Version)" ] || fail "no Version"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
for dep in libqt6widgets6 libhidapi-hidraw0 libsqlite3-0 libsodium23 libssl3 fonts-dejavu-core; do
    grep -qw "$dep" <<<"$(field Depends)" || fail "Depends lacks $dep: $(field Depends)"
done

# The service unit names the installed program.
dpkg-deb -x "$deb" "$out/root"
grep -qx 'ExecStart=/usr/bin/velmarsrv --headless --data-dir /var/lib/velmarsrv' \
    "$out/root/usr/lib/systemd/system/velmarsrv.service" || fail "unit's ExecStart"
grep -qx 'Exec=velmarsrv' "$out/root/usr/share/applications/velmarsrv.desktop" || fail "desktop Exec"
[ "$failed" -eq 0 ] && echo "package ok: $(basename "$deb")"
exit "$failed"
