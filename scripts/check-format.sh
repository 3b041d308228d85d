#!/usr/bin/env bash
# Checks that every tracked C++ source is formatted as .clang-format says
# (clang-format -i FILE mends one). Run by scripts/test.sh before the build.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror; then
  echo "check-format: the files above differ from .clang-format; run clang-format -i on them" >&2
  exit 1
fi
