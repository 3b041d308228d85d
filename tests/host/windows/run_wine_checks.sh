#!/usr/bin/env bash
# Runs the cross-compiled Windows host with its test engine (host_check.cpp)
# under wine on a virtual display, once per monitor DPI and theme setting, and
# compares what it observed with what the host must do.
#
#   run_wine_checks.sh <olvex_host_check.exe>
#
# The wine prefix is made once per machine in the temporary folder and reused; a lock keeps two
# runs from changing its settings under each other.
set -uo pipefail
check_exe=$(readlink -f "$1")
skip=77

find_wine() {
  local candidate
  for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
    [[ -n "$candidate" && -x "$candidate" ]] && { echo "$candidate"; return 0; }
  done
  return 1
}

# scripts/setup.sh installs wine64 (scripts/debian-packages.txt); a machine
# set up without it skips these checks.
wine=$(find_wine) || { echo "wine checks: wine64 is missing (scripts/setup.sh installs it); skipped"; exit $skip; }
wineserver=$(dirname "$wine")/wineserver
[[ -x "$wineserver" ]] || wineserver=$(command -v wineserver || echo wineserver)
command -v Xvfb >/dev/null || { echo "wine checks: Xvfb is missing (package xvfb); skipped"; exit $skip; }

export WINEPREFIX=${OLVEX_WINE_PREFIX:-${TMPDIR:-/tmp}/olvex-wine-prefix-$(id -u)}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own; Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "wine checks: Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

reg() { "$wine" reg "$@" >/dev/null 2>&1; }

if [[ ! -f "$WINEPREFIX/.olvex-ready" ]]; then
  echo "wine checks: making the wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1
  # Without a window manager, managed windows wait for one on every unmap.
  reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
  "$wineserver" -w
  touch "$WINEPREFIX/.olvex-ready"
fi

passed=0
failed=0
expect() { # scenario, key=value lines expected in observed.txt
  local scenario=$1 line
  shift
  for line in "$@"; do
    if grep -Fxq -- "$line" "$work/$scenario/observed.txt" 2>/dev/null; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "FAILED [$scenario] expected: $line"
      echo "  observed: $(grep -F -- "${line%%=*}=" "$work/$scenario/observed.txt" 2>/dev/null | head -n3 | tr '\n' ' ')"
    fi
  done
}

# scenario name, LogPixels, AppsUseLightTheme (or "missing"), then arguments.
run() {
  local scenario=$1 dpi=$2 light=$3
  shift 3
  reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f
  local personalize='HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize'
  if [[ $light == missing ]]; then
    reg delete "$personalize" /v AppsUseLightTheme /f
  else
    reg add "$personalize" /v AppsUseLightTheme /t REG_DWORD /d "$light" /f
  fi
  # The DPI is read when wine starts its server.
  "$wineserver" -k >/dev/null 2>&1
  "$wineserver" -w
  mkdir -p "$work/$scenario"
  if [[ -n "${from_console:-}" ]]; then
    # Started from a Command Prompt: cmd on a pseudo-terminal has a console
    # that the host attaches to.
    local command
    command=$(printf '%q ' "$wine" cmd /c "$("$wine" winepath -w "$check_exe" 2>/dev/null)" "$@")
    (cd "$work/$scenario" && timeout 120 script -qec "$command" /dev/null >/dev/null 2>&1 </dev/null)
  else
    (cd "$work/$scenario" && timeout 120 "$wine" "$check_exe" "$@" >/dev/null 2>&1)
  fi
  echo "exit-code=$?" >>"$work/$scenario/observed.txt"
}

run plain 96 missing --first "zweite ü" "عمّان"
expect plain \
  "dpi=96" "window=10,10,1280,720" "title=Olvex" "class=OLVEX_HOST_WINDOW" \
  "shown-before-first-frame=no" "frames-before-callback=1" "shown-after-first-frame=yes" \
  "view-parent-is-window=yes" "view-fills-client=yes" "view-has-focus=yes" \
  "com-apartment=single-threaded" "console=none" "console-watched=yes" "attach-console=[parent]" \
  "apps-use-light-theme=missing" "title-bar-watched=yes" "title-bar=unchanged" "title-bar-after-change=dark" \
  "focus-after-activation=view" \
  "arguments=[--first][zweite ü][عمّان]" "argument-count=3" \
  "project-module=data\\app.dll" "project-assets=data\\assets" "project-unicode-data=data\\icudtl.dat" \
  "plugins=audio@olvex.audio_player database@olvex.cloud_database auth@olvex.authentication core@olvex.cloud_core launcher@olvex.url_launcher " \
  "channel=olvex/window" "engine-answers-first=42" "engine-offered-messages=yes" "fonts=reloaded" \
  "dpi-changed-rect=100,80,1500,900" "dpi-changed-view-fills-client=yes" \
  "exit-while-windowed=false" "exit-while-windowed-unchanged=yes" \
  "toggle-1=true" "full-popup=yes" "full-frame-bits=none" "full-covers-monitor=yes" "full-view-fills-client=yes" \
  "toggle-2=false" "restored-style=yes" "restored-rect=yes" \
  "unknown-method=not implemented" "wrong-case-method=not implemented" \
  "maximised-before=yes" "maximised-toggle-1=true" "maximised-full-covers-monitor=yes" \
  "maximised-toggle-2=false" "maximised-after=yes" "restored-after-maximised=yes" \
  "utf8-lone-surrogate=[]" "utf8-none=[]" "utf8-text=[zürich عمّان 😀]" "utf8-long-length=32767" \
  "version=1.0.3.4 1.0.3.4 application" "version-FileDescription=Olvex" "version-InternalName=Olvex" \
  "version-ProductName=Olvex" "version-OriginalFilename=Olvex.exe" "version-FileVersion=1.0.3+4" \
  "version-ProductVersion=1.0.3+4" "icon-images=7" \
  "manifest-per-monitor-v2=yes" "manifest-as-invoker=yes" "manifest-windows-10=yes" \
  "released=channel olvex/window" "exit=0" "exit-code=0"
# The channel closes before the engine goes.
if [[ $(grep -n '^released=' "$work/plain/observed.txt" | cut -d= -f2- | tr '\n' '|') == "channel olvex/window|view controller|" ]]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); echo "FAILED [plain] the channel is released before the view controller"
fi

run dpi120-light 120 1
expect dpi120-light "dpi=120" "window=12,12,1600,900" "apps-use-light-theme=1" "title-bar=light" \
  "title-bar-after-change=dark" \
  "shown-after-first-frame=yes" "view-fills-client=yes" "exit-code=0"

run dpi144-dark 144 0
expect dpi144-dark "dpi=144" "window=15,15,1920,1080" "apps-use-light-theme=0" "title-bar=dark" \
  "title-bar-after-change=light" \
  "shown-after-first-frame=yes" "view-fills-client=yes" "full-covers-monitor=yes" "exit-code=0"

from_console=1 run from-console 96 missing
expect from-console "console=attached" "attach-console=[parent]" "com-apartment=single-threaded" "shown-after-first-frame=yes" "exit-code=0"

# An engine without a view: nothing is shown and the process ends with 1.
run no-view 96 missing --no-view
expect no-view "released=view controller" "exit=1" "exit-code=1"
if grep -q '^shown-' "$work/no-view/observed.txt"; then
  failed=$((failed + 1)); echo "FAILED [no-view] a frame was reported"
else
  passed=$((passed + 1))
fi

echo "wine checks: $passed passed, $failed failed"
((failed == 0))
