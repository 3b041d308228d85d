#!/usr/bin/env bash
# Builds the Windows program of Olvex and its installer, in one command:
#   1. the Windows SDK (scripts/windows-sdk.sh; once per machine),
#   2. Olvex.exe, olvex-admin.exe, the application module data\app.dll and
#      the platform libraries, cross-compiled with mingw-w64 against it,
#   3. the program's folder (build/windows/Olvex) with everything it loads,
#      and the installer build/windows/Olvex-<version>-x64.msi.
#
#   scripts/build-windows.sh [--jobs N]
#
# The installer installs for every user of the computer into
# "C:\Program Files\Olvex", with a Start-menu entry, and is removed from the
# system's list of programs. Install it silently with
#   msiexec /i Olvex-<version>-x64.msi /qn
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

jobs=$(($(nproc) < 4 ? $(nproc) : 4))
while (($#)); do
  case "$1" in
    --jobs) jobs=$2; shift 2 ;;
    *) echo "usage: $0 [--jobs N]" >&2; exit 2 ;;
  esac
done

log() { echo "build-windows: $*" >&2; }

sdk=$(scripts/windows-sdk.sh | tail -n 1)
[[ -f "$sdk/.complete" ]] || { log "the Windows SDK is not complete"; exit 1; }
out=${OLVEX_WINDOWS_BUILD_DIR:-$here/build/windows}
mkdir -p "$out"
# One build of the folder at a time (the dev and asan tests may both ask).
exec 8>"$out/.lock"
flock 8

# A compiler cache of the Windows objects beside the SDK, when ccache is
# there: a fresh clone on this machine (CI's) builds from it.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR=$(dirname "$sdk")/windows-ccache CCACHE_MAXSIZE=${OLVEX_WINDOWS_CCACHE_SIZE:-5G}
  export CCACHE_BASEDIR=$here CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-time_macros,include_file_mtime,include_file_ctime}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# --- tools that run here during the build -------------------------------------
tools=$out/host-tools
mkdir -p "$tools"
build_tool() { # name source
  local exe=$tools/$1
  if [[ ! -x "$exe" || "$2" -nt "$exe" ]]; then
    g++ -std=c++20 -O2 -Wall -Wextra -o "$exe" "$2"
  fi
}
build_tool make_icon host/windows/icon/make_icon.cpp
build_tool gen_notification_wav assets/audio/gen_notification_wav.cpp

# --- the program ------------------------------------------------------------------
export PKG_CONFIG_LIBDIR=$sdk/lib/pkgconfig PKG_CONFIG_PATH=
cmake -S "$here" -B "$out/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$sdk/share/olvex/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_PREFIX_PATH="$sdk" -Ddate_DIR="$sdk/CMake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DOLVEX_BUILD_TESTS=OFF -DOLVEX_BUILD_BENCH=OFF "${launcher[@]}" \
  -DOLVEX_MAKE_ICON="$tools/make_icon" \
  -DOLVEX_HOST_GEN_NOTIFICATION_WAV="$tools/gen_notification_wav" >"$out/configure.log" ||
  { tail -n 30 "$out/configure.log" >&2; exit 1; }
cmake --build "$out/build" -j "$jobs"

exec "$here/scripts/windows-package.sh" "$sdk" "$out/build" "$out"
