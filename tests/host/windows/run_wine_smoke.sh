#!/usr/bin/env bash
# The Windows program end to end under wine: installs the MSI silently into a
# fresh wine prefix, seeds the demo store with the Windows olvex-admin.exe,
# starts Olvex.exe on a virtual display, signs in with the demo account by
# typing, and checks that the workspace opens (a screenshot that differs from
# the sign-in page; the store holds a session), that F11 and Escape switch
# full screen through the window channel, and that closing the window ends
# the program with 0.
#
#   run_wine_smoke.sh <Olvex.msi> [--locale en|ar] [--shots FOLDER]
#
# The screenshots (signin.png, workspace.png) are kept in FOLDER (default: a
# folder beside the installer) for a person to look at.
set -uo pipefail
skip=77
msi=$(readlink -f "${1:-}")
shift || true
locale=en
shots=
while (($#)); do
  case "$1" in
    --locale) locale=$2; shift 2 ;;
    --shots) shots=$2; shift 2 ;;
    *) echo "usage: $0 <Olvex.msi> [--locale en|ar] [--shots FOLDER]" >&2; exit 2 ;;
  esac
done
[[ -f "$msi" ]] || { echo "wine smoke test: no installer at '$msi'"; exit 1; }
shots=${shots:-$(dirname "$msi")/screenshots-$locale}
mkdir -p "$shots"

wine=/usr/lib/wine/wine64
[[ -x "$wine" ]] || wine=$(command -v wine64 || true)
for tool in "$wine" Xvfb xdotool import compare sqlite3; do
  if [[ -z "$tool" ]] || ! command -v "$tool" >/dev/null; then
    echo "wine smoke test: ${tool:-wine64} is missing (scripts/setup.sh --windows installs it); skipped"
    exit $skip
  fi
done
wineserver=$(dirname "$wine")/wineserver
[[ -x "$wineserver" ]] || wineserver=$(command -v wineserver)

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The program finds its store, preferences and session in the user's
# application-data folder, as on a clinic's computer.
unset OLVEX_STORE_DIR OLVEX_PREFS_DIR OLVEX_CLOUD_OPTIONS_FILE OLVEX_ASSET_DIR
export OLVEX_CLOUD_PROJECT_ID=olvex-demo
xvfb_pid=
olvex_pid=
cleanup() {
  [[ -n "$olvex_pid" ]] && kill "$olvex_pid" 2>/dev/null
  "$wineserver" -k >/dev/null 2>&1 || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok: $*"; }
fail() { failed=$((failed + 1)); echo "FAILED: $*"; }
finish() {
  echo "wine smoke test: $passed passed, $failed failed"
  ((failed == 0))
  exit $?
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS >= end)) && return 1
    sleep 0.5
  done
}

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
wait_for 10 test -s "$work/display" || { echo "wine smoke test: Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

# --- a fresh prefix, the package installed silently ------------------------------
"$wine" wineboot -i >/dev/null 2>&1
# No window manager here: unmanaged windows, placed where the program says.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
"$wineserver" -w
msi_win=$("$wine" winepath -w "$msi" 2>/dev/null)
"$wine" msiexec /i "$msi_win" /qn >"$work/install.log" 2>&1
install_rc=$?
"$wineserver" -w
program_dir=$WINEPREFIX/drive_c/Program\ Files/Olvex
if ((install_rc == 0)) && [[ -f "$program_dir/Olvex.exe" && -f "$program_dir/olvex-admin.exe" ]]; then
  pass "the installer put Olvex.exe and olvex-admin.exe in C:\\Program Files\\Olvex"
else
  fail "msiexec /qn exited with $install_rc; installed: $(ls "$program_dir" 2>&1 | head -n 5 | tr '\n' ' ')"
  finish
fi
# The package asks for the common Start menu (ALLUSERS=1, a per-machine
# install); wine's installer puts the entry into the installing user's.
if find "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
  "$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs" \
  -iname 'Olvex.lnk' 2>/dev/null | grep -q .; then
  pass "a Start-menu entry"
else
  fail "no Olvex.lnk in the Start menu"
fi
if "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
  grep -Eq 'DisplayName +REG_SZ +Olvex$'; then
  pass "listed among the installed programs"
else
  fail "no entry named Olvex under the installed programs"
fi

# --- the demo store, seeded by the Windows olvex-admin.exe ---------------------------
password="Smoke-test-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s\n' "$password" >"$work/password.txt"
(cd "$program_dir" && "$wine" olvex-admin.exe seed-demo --password-file "$("$wine" winepath -w "$work/password.txt" 2>/dev/null)" \
  >"$work/seed.log" 2>&1)
seed_rc=$?
local_data=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Olvex
store=$local_data/olvex-demo.olvexdb
if ((seed_rc == 0)) && [[ -f "$store" ]]; then
  pass "olvex-admin.exe seeded the demo store in %LOCALAPPDATA%\\Olvex ($(basename "$store"))"
else
  fail "seeding failed ($seed_rc): $(tr -d '\r' <"$work/seed.log" | tail -n 3 | tr '\n' ' ')"
  finish
fi
email=$(tr -d '\r' <"$work/seed.log" | sed -n 's/^Sign in with: \([^ ]*\) \/ .*/\1/p' | head -n 1)
email=${email:-owner@demo.olvex.local}
if [[ $locale == ar ]]; then
  printf '[General]\napp_locale=ar\n' >"$local_data/olvex-preferences.ini"
fi

# --- the program -----------------------------------------------------------------------
(cd "$program_dir" && exec "$wine" Olvex.exe >"$work/olvex.log" 2>&1) &
olvex_pid=$!
find_window() { window=$(xdotool search --onlyvisible --name '^Olvex$' 2>/dev/null | head -n 1); [[ -n "$window" ]]; }
window=
if wait_for 90 find_window; then
  pass "the main window is shown"
else
  fail "no window named Olvex within 90 s: $(tr -d '\r' <"$work/olvex.log" | tail -n 5 | tr '\n' ' ')"
  finish
fi
geometry() { xdotool getwindowgeometry --shell "$window" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=' | tr '\n' ' '; }
shot() { import -silent -window "$window" "$1" 2>/dev/null; }
# How many pixels two screenshots differ by.
difference() { compare -metric AE -fuzz 5% "$1" "$2" null: 2>&1 | cut -d' ' -f1 | cut -d. -f1; }
# Two screenshots a second apart that are all but the same (a text cursor
# may blink): the window has settled.
settled_shot() {
  shot "$work/a.png" && sleep 1 && shot "$1" && (($(difference "$work/a.png" "$1") < 2000))
}

wait_for 60 settled_shot "$shots/signin.png" || true
windowed=$(geometry)
pixels=$(identify -format '%k' "$shots/signin.png" 2>/dev/null || echo 0)
if ((pixels > 100)); then
  pass "the sign-in page is drawn ($pixels colours; $shots/signin.png)"
else
  fail "the sign-in page looks empty ($pixels colours)"
fi

# Sign in by typing, as a person would: a click into the e-mail field (in
# the sign-in card, centred in the 1280 x 720 window), the address, Enter
# (which moves to the password), the password, Enter.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 860)) $((Y + 232)) click 1
sleep 0.5
xdotool type --delay 30 "$email"
xdotool key Return
xdotool type --delay 30 "$password"
xdotool key Return
opened() {
  settled_shot "$work/now.png" || return 1
  (($(difference "$shots/signin.png" "$work/now.png") > 100000))
}
if wait_for 90 opened; then
  sleep 2
  shot "$shots/workspace.png"
  pass "the workspace replaced the sign-in page ($shots/workspace.png)"
else
  fail "the window still shows the sign-in page 90 s after signing in: $(tr -d '\r' <"$work/olvex.log" | tail -n 5 | tr '\n' ' ')"
fi

# Full screen through the window channel: F11 covers the screen, F11 again
# and Escape leave it.
full="X=0 Y=0 WIDTH=1920 HEIGHT=1080 "
is_geometry() { [[ $(geometry) == "$1" ]]; }
xdotool key F11
if wait_for 10 is_geometry "$full"; then pass "F11 covers the screen"; else fail "after F11: $(geometry)"; fi
xdotool key F11
if wait_for 10 is_geometry "$windowed"; then pass "F11 again restores the window"; else fail "after the second F11: $(geometry), not $windowed"; fi
xdotool key F11
wait_for 10 is_geometry "$full" || true
xdotool key Escape
if wait_for 10 is_geometry "$windowed"; then pass "Escape leaves full screen"; else fail "after Escape: $(geometry), not $windowed"; fi

# Closing the window ends the program with 0: Alt+F4, as a person would.
xdotool key alt+F4
exited() { ! kill -0 "$olvex_pid" 2>/dev/null; }
if wait_for 30 exited; then
  wait "$olvex_pid"
  rc=$?
  olvex_pid=
  if ((rc == 0)); then pass "closing the window ends the program with 0"; else fail "the program ended with $rc"; fi
else
  fail "the program still runs 30 s after its window was closed"
fi
"$wineserver" -w

# The sign-in opened a session in the store (read once the program has
# closed it).
sessions=$(sqlite3 -readonly "$store" \
  "SELECT count(*) FROM docs JOIN collections ON docs.collection = collections.num WHERE collections.path LIKE '%/sessions/tokens';" 2>&1)
if [[ $sessions =~ ^[0-9]+$ ]] && ((sessions > 0)); then
  pass "the store holds the session of the sign-in"
else
  fail "no session in the store: $sessions"
fi

# Removed as from the list of programs: the files and the entry go.
"$wine" msiexec /x "$msi_win" /qn >"$work/uninstall.log" 2>&1
uninstall_rc=$?
"$wineserver" -w
if ((uninstall_rc == 0)) && [[ ! -e "$program_dir/Olvex.exe" ]] &&
  ! "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | grep -q Olvex; then
  pass "msiexec /x removes the program and its entry"
else
  fail "msiexec /x exited with $uninstall_rc; left: $(ls "$program_dir" 2>&1 | head -n 3 | tr '\n' ' ')"
fi
finish
