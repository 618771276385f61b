#!/usr/bin/env bash
# Installs what is missing, builds a Debug build with sanitizers and runs every test.
#   scripts/test.sh          AddressSanitizer + UndefinedBehaviorSanitizer
#   scripts/test.sh --tsan   ThreadSanitizer
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=address,undefined
build=$root/build/asan
if [ "${1:-}" = "--tsan" ]; then
    sanitize=thread
    build=$root/build/tsan
    shift
fi
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMAR_SANITIZE="$sanitize"
cmake --build "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The window-mode tests set LSAN_OPTIONS=suppressions=scripts/lsan-qt.supp themselves (ctest).
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp}
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
