#!/usr/bin/env bash
# Sets up, checks the formatting, builds and runs every test (the sanitizer build).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
scripts/setup.sh
scripts/check-format.sh
preset=${OLVEX_TEST_PRESET:-asan}
jobs=$(nproc)
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The Windows program is built and run under wine only where the machine's
# cache holds its SDK (scripts/windows-sdk.sh builds it once).
if scripts/windows-sdk.sh --check; then
  echo "test: the Windows SDK is in this machine's cache: the wine smoke test builds and runs the Windows program"
else
  echo "test: no Windows SDK in this machine's cache ($(scripts/windows-sdk.sh --prefix)): the wine smoke test is skipped"
fi
ctest --preset "$preset" -j "$jobs"
