#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, test and run Olvex.
# A second run finds everything in place and returns in a second or two.
# With --windows it also installs what building the Windows program and
# running it under wine need (scripts/windows-packages.txt).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

lists=("$here/scripts/debian-packages.txt")
[[ "${1:-}" == --windows ]] && lists+=("$here/scripts/windows-packages.txt")
mapfile -t wanted < <(cat "${lists[@]}" | grep -v -E '^\s*(#|$)' | sort -u)
missing=()
# A package whose command is already on the PATH from elsewhere counts as
# present (Node.js builds that bring their own npm, for one).
declare -A provides=([nodejs]=node [npm]=npm [git]=git [cmake]=cmake)
for pkg in "${wanted[@]}"; do
  if [[ -n "${provides[$pkg]:-}" ]] && command -v "${provides[$pkg]}" >/dev/null 2>&1; then
    continue
  fi
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Fonts and icons come from the npm registry; they are pinned in package.json.
if [[ -f "$here/package.json" ]]; then
  stamp="$here/node_modules/.olvex-installed"
  if [[ ! -f "$stamp" || "$here/package.json" -nt "$stamp" || "$here/package-lock.json" -nt "$stamp" ]]; then
    echo "setup: installing npm packages"
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
    touch "$stamp"
  fi
fi
