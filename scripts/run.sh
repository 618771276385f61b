#!/usr/bin/env bash
# Installs what is missing, builds a Release build and starts VelmarSrv; arguments pass through.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" >&2
build=${BUILD_DIR:-$root/build/release}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMAR_BUILD_BENCHMARKS=ON >&2
cmake --build "$build" --target velmarsrv >&2
exec "$build/server/app/velmarsrv" "$@"
