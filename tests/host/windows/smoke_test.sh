#!/usr/bin/env bash
# The ctest test of the Windows program: when this machine's cache holds the
# Windows SDK (scripts/windows-sdk.sh), builds the program and its installer
# (scripts/build-windows.sh, incremental) and runs run_wine_smoke.sh on it;
# without the SDK it says so and is skipped. Building the SDK takes half an
# hour, which no test run should start on its own.
set -uo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
skip=77
if ! "$here/scripts/windows-sdk.sh" --check; then
  echo "wine smoke test: skipped, no Windows SDK in this machine's cache ($("$here/scripts/windows-sdk.sh" --prefix));"
  echo "scripts/windows-sdk.sh builds it once per machine"
  exit $skip
fi
build_log=$(mktemp)
if ! msi=$("$here/scripts/build-windows.sh" --jobs "${OLVEX_WINDOWS_JOBS:-2}" 2>"$build_log" | tail -n 1); then
  tail -n 40 "$build_log"
  rm -f "$build_log"
  echo "wine smoke test: the Windows program did not build"
  exit 1
fi
rm -f "$build_log"
exec "$here/tests/host/windows/run_wine_smoke.sh" "$msi" "$@"
