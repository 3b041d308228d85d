#!/usr/bin/env bash
# Sets up, builds and starts Olvex on the embedded store with a demo clinic.
#
#   scripts/run-demo.sh [--no-start] [--preset dev|release]
#
# The demo's store and preferences live in OLVEX_STORE_DIR (default
# ~/.local/share/olvex-demo). The first run seeds a demo clinic and account
# with olvex-admin and prints the account once. With --no-start, or under
# CI=true, everything is built and seeded but no window is opened.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

start=1
preset=${OLVEX_DEMO_PRESET:-dev}
while (($#)); do
  case "$1" in
    --no-start) start=0 ;;
    --preset)
      [[ $# -ge 2 ]] || { echo "run-demo: --preset needs a name (dev or release)" >&2; exit 2; }
      preset=$2
      shift
      ;;
    -h | --help)
      sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "run-demo: unknown option $1 (try --help)" >&2
      exit 2
      ;;
  esac
  shift
done
[[ "${CI:-}" == "true" ]] && start=0

scripts/setup.sh

case "$preset" in
  dev) build_dir=build/dev ;;
  release) build_dir=build/release ;;
  *) echo "run-demo: unknown preset $preset (dev or release)" >&2; exit 2 ;;
esac
cmake --preset "$preset" >/dev/null
targets=(Olvex olvex-admin)
cmake --build "$build_dir" --target "${targets[@]}" -j "${OLVEX_BUILD_JOBS:-$(nproc)}"

export OLVEX_STORE_DIR=${OLVEX_STORE_DIR:-$HOME/.local/share/olvex-demo}
export OLVEX_PREFS_DIR=${OLVEX_PREFS_DIR:-$OLVEX_STORE_DIR/preferences}
export OLVEX_CLOUD_PROJECT_ID=${OLVEX_CLOUD_PROJECT_ID:-olvex-demo}
mkdir -p "$OLVEX_STORE_DIR" "$OLVEX_PREFS_DIR"
seeded_mark="$OLVEX_STORE_DIR/.demo-seeded"
admin="$build_dir/bin/olvex-admin"

# The first run seeds the store and prints the account with its password,
# once: only a hash of the password is kept. Later runs print the e-mail and
# how to set a new password.
if [[ ! -e "$seeded_mark" ]]; then
  echo "run-demo: seeding the demo clinic in $OLVEX_STORE_DIR"
  seed_output=$("$admin" seed-demo </dev/null) || {
    echo "run-demo: seeding the demo store failed (see above)" >&2
    exit 1
  }
  touch "$seeded_mark"
  echo
  echo "$seed_output"
  echo
else
  echo
  echo "Demo account (store: $OLVEX_STORE_DIR): owner@demo.olvex.local"
  echo "  Its password was printed on the first run. To choose a new one:"
  echo "  OLVEX_STORE_DIR=$OLVEX_STORE_DIR OLVEX_CLOUD_PROJECT_ID=$OLVEX_CLOUD_PROJECT_ID $admin user set-password --email owner@demo.olvex.local"
  echo
fi

if ((start == 0)); then
  echo "run-demo: built and ready; the window is not started (--no-start or CI=true)"
  exit 0
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run-demo: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "          Run it from a desktop session, or under a virtual one: xvfb-run -a scripts/run-demo.sh" >&2
  exit 1
fi
exec "$build_dir/bin/Olvex"
