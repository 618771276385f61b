#!/usr/bin/env bash
# Fails when a tracked C or C++ file does not follow .clang-format (run clang-format -i to fix).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
command -v clang-format >/dev/null || { echo "clang-format is not installed; skipping the format check"; exit 0; }
git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run --Werror
echo "format check: every file follows .clang-format"
