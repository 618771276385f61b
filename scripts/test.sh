#!/usr/bin/env bash
# Installs what is missing, builds a Debug build with sanitizers and runs the tests, then prints how long
# each step took.
#   scripts/test.sh          AddressSanitizer + UndefinedBehaviorSanitizer, every test, then a
#                            ThreadSanitizer build of the threaded suites only (base, net, device,
#                            coordination, central, finger, http, console, mqtt), run (what CI runs)
#   VELMAR_TEST_TSAN=0 scripts/test.sh   the first run only (no ThreadSanitizer build)
#   scripts/test.sh --tsan   ThreadSanitizer, every test
# Further arguments go to the first ctest run (e.g. -R REGEX). Benchmarks are not built here
# (VELMAR_BUILD_BENCHMARKS=OFF); scripts/run.sh's Release build builds them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=address,undefined
build=$root/build/asan
threaded_after=${VELMAR_TEST_TSAN:-1}
if [ "${1:-}" = "--tsan" ]; then
    sanitize=thread
    build=$root/build/tsan
    threaded_after=0
    shift
fi
# The suites whose code runs on several threads: built and run again under ThreadSanitizer.
threaded_suites=(base_tests net_tests device_tests coordination_tests central_tests finger_tests
    finger_capture_tests finger_fprint_tests http_tests console_tests mqtt_tests)

started=$(date +%s)
timings=()
step() { # step NAME COMMAND...: runs the command and notes its time
    local name=$1 t0 status=0
    shift
    t0=$(date +%s)
    "$@" || status=$?
    timings+=("$(printf '%-36s %4d s' "$name" $(($(date +%s) - t0)))")
    return "$status"
}
report() {
    echo
    echo "== times"
    printf '%s\n' "${timings[@]}"
    printf '%-36s %4d s\n' "total" $(($(date +%s) - started))
}
trap report EXIT

step "install" "$root/scripts/install-deps.sh"
cores=$(nproc)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The window-mode tests set LSAN_OPTIONS=suppressions=scripts/lsan-qt.supp themselves (ctest).
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp}
# GLib's slice allocator hides its hand-over of memory between threads from ThreadSanitizer (the GoogleTest
# suites get this from cmake; this covers the tests that start the program under a script).
if [ "$sanitize" = thread ]; then
    export G_SLICE=always-malloc
fi

step "configure ($sanitize)" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DVELMAR_SANITIZE="$sanitize" -DVELMAR_BUILD_BENCHMARKS=OFF
step "build ($sanitize)" cmake --build "$build"
step "tests ($sanitize)" ctest --test-dir "$build" --output-on-failure -j "$cores" --timeout 600 "$@"

if [ "$threaded_after" = 1 ]; then
    tsan=$root/build/tsan-threaded
    label="^($(IFS='|'; echo "${threaded_suites[*]}"))\$"
    step "configure (thread, threaded suites)" cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DVELMAR_SANITIZE=thread -DVELMAR_BUILD_BENCHMARKS=OFF -DVELMAR_BUILD_SKRIVO32=OFF
    step "build (thread, threaded suites)" cmake --build "$tsan" --target "${threaded_suites[@]}"
    step "tests (thread, threaded suites)" ctest --test-dir "$tsan" --output-on-failure -j "$cores" \
        --timeout 600 -L "$label"
fi
