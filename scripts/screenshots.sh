#!/usr/bin/env bash
# Pictures of every page in English and Arabic, for looking at them:
#
#   scripts/screenshots.sh FOLDER     every picture the tests take, into FOLDER
#   scripts/screenshots.sh --docs     the README's pictures, into docs/screenshots/
#
# The pictures are taken by the widget tests, headless, when OLVEX_SCREENSHOT_DIR
# names a folder (in the ordinary test run it does not, and they write nothing).
# Builds the dev preset (OLVEX_SCREENSHOT_PRESET chooses another) first.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

usage() { echo "usage: scripts/screenshots.sh FOLDER | --docs" >&2; exit 2; }
[[ $# -eq 1 ]] || usage

# The pages the README shows, each as <name>-<language>.png in docs/screenshots/,
# from the picture of that name the tests write.
declare -A readme=(
  [sign-in-en]=olvex-access-sign-in-wide-en
  [sign-in-ar]=olvex-access-sign-in-wide-ar
  [dashboard-en]=olvex-dashboard-en-1280x720
  [dashboard-ar]=olvex-dashboard-ar-1280x720
  [calendar-en]=olvex-calendar-en-1280x720
  [calendar-ar]=olvex-calendar-ar-1280x720
  [booking-en]=booking_en_1280_search
  [booking-ar]=booking_ar_1280_search
  [patients-en]=patients-en-1280x720
  [patients-ar]=patients-ar-1280x720
  [patient-profile-en]=patient-profile-en
  [patient-profile-ar]=patient-profile-ar
  [feedback-en]=feedback-1280-en
  [feedback-ar]=feedback-1280-ar
  [settings-en]=olvex-settings-en-owner
  [settings-ar]=olvex-settings-ar-owner
)

docs=false
if [[ $1 == --docs ]]; then
  docs=true
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
else
  [[ $1 != -* ]] || usage
  mkdir -p "$1"
  out=$(cd "$1" && pwd)
fi

scripts/setup.sh
preset=${OLVEX_SCREENSHOT_PRESET:-dev}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"

# The tests whose pictures are meant to be looked at (others take a picture
# beside what they check, and write it too when run with the variable).
pictures='Screenshot|WideAndNarrowLayoutsInBothLanguages|EachRefusalShowsItsAccessScreen|ArabicLoadingScreens'
OLVEX_SCREENSHOT_DIR=$out ctest --preset "$preset" -j "$(nproc)" -R "$pictures"

if $docs; then
  mkdir -p docs/screenshots
  for name in "${!readme[@]}"; do
    picture="$out/${readme[$name]}.png"
    [[ -f $picture ]] || { echo "screenshots: the tests wrote no ${readme[$name]}.png" >&2; exit 1; }
    cp "$picture" "docs/screenshots/$name.png"
  done
  echo "screenshots: ${#readme[@]} pictures in docs/screenshots/"
else
  echo "screenshots: $(find "$out" -name '*.png' | wc -l) pictures in $out"
fi
