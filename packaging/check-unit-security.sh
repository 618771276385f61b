#!/usr/bin/env bash
# Rates the systemd unit's exposure offline (systemd-analyze security) and fails above the highest
# level the project accepts. Usage: check-unit-security.sh <unit file> [highest level, default 3.0]
set -euo pipefail
unit=$1
highest=${2:-3.0}
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing (Debian package systemd)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The unit as installed: the program's path in place of the placeholder.
sed 's|@VELMARSRV_BIN@|/usr/bin/velmarsrv|' "$unit" >"$work/velmarsrv.service"
report=$(systemd-analyze security --offline=true --no-pager "$work/velmarsrv.service" 2>&1) || true
level=$(sed -n 's/.*Overall exposure level for velmarsrv.service: \([0-9.]*\).*/\1/p' <<<"$report")
[ -n "$level" ] || { echo "$report" >&2; echo "no exposure level in the report" >&2; exit 1; }
if awk -v l="$level" -v h="$highest" 'BEGIN { exit !(l > h) }'; then
    grep '✗' <<<"$report" >&2 || true
    echo "exposure level $level is above $highest" >&2
    exit 1
fi
echo "exposure level $level (at most $highest)"
