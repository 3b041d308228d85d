#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests of the server-backed store.
#
#   scripts/postgres-test-server.sh start STATE_DIR    # a new server; writes STATE_DIR/url
#   scripts/postgres-test-server.sh stop STATE_DIR     # stops it and removes its data
#   scripts/postgres-test-server.sh kill STATE_DIR     # kills every server process (SIGKILL)
#   scripts/postgres-test-server.sh restart STATE_DIR  # starts it again on the same data
#
# The cluster lives in a new folder under the temporary directory and listens
# on a Unix socket inside that folder only (no TCP at all), so nothing outside
# this machine's user can reach it and trust authentication is safe. Run as
# root (as CI does), the server runs as the unprivileged user "nobody", since
# PostgreSQL refuses to run as root. The server never asks the disk to flush
# (the data is thrown away afterwards), but every commit is written to the
# operating system before it is acknowledged, so killing the server's
# processes keeps every acknowledged write. OLVEX_TEST_POSTGRES_DURABLE=1
# keeps the server's full durability (for benchmarks beside the embedded
# store, which flushes every commit).
set -euo pipefail

action=${1:?start or stop}
state=$(realpath -m "${2:?state folder}")

bindir=$(pg_config --bindir 2>/dev/null || true)
if [[ ! -x "$bindir/initdb" ]]; then
  for candidate in /usr/lib/postgresql/*/bin; do
    [[ -x "$candidate/initdb" ]] && bindir=$candidate
  done
fi
if [[ ! -x "$bindir/initdb" || ! -x "$bindir/pg_ctl" ]]; then
  echo "postgres-test-server: initdb and pg_ctl not found (install the postgresql package: scripts/setup.sh)" >&2
  exit 1
fi

# The server's user may not be able to enter the caller's folder.
cd /
as_owner=()
if [[ $(id -u) -eq 0 ]]; then
  as_owner=(runuser -u nobody --)
fi

stop_server() {
  [[ -f "$state/data-folder" ]] || return 0
  local folder
  folder=$(cat "$state/data-folder")
  if [[ -d "$folder/data" ]]; then
    "${as_owner[@]}" "$bindir/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf -- "$folder"
  rm -f -- "$state/data-folder" "$state/url" "$state/port"
}

start_server() {
  local options="-k $folder -p $port -c listen_addresses= -c max_connections=200 -c shared_buffers=32MB"
  if [[ "${OLVEX_TEST_POSTGRES_DURABLE:-0}" != 1 ]]; then
    options+=" -c fsync=off -c full_page_writes=off"
  fi
  if ! "${as_owner[@]}" "$bindir/pg_ctl" -D "$folder/data" -l "$folder/server.log" -o "$options" -w -t 60 \
      start >/dev/null; then
    cat "$folder/server.log" >&2 || true
    exit 1
  fi
}

case "$action" in
start)
  mkdir -p "$state"
  stop_server # a server left behind by an interrupted run
  # As root, under /tmp: "nobody" may not be able to reach a private TMPDIR.
  base=${TMPDIR:-/tmp}
  ((${#as_owner[@]})) && base=/tmp
  folder=$(mktemp -d "$base/olvex-pg.XXXXXX")
  chmod 700 "$folder"
  echo "$folder" >"$state/data-folder"
  if ((${#as_owner[@]})); then
    chown nobody "$folder"
  fi
  # Any port number will do: it only names the socket file in the private folder.
  port=$((20000 + RANDOM % 20000))
  if ! "${as_owner[@]}" "$bindir/initdb" -D "$folder/data" -U olvex --auth=trust -E UTF8 --locale=C \
      --no-sync >"$folder/initdb.log" 2>&1; then
    cat "$folder/initdb.log" >&2
    exit 1
  fi
  # Only the tests' own role is trusted; any other role signs in with a password.
  printf 'local all olvex trust\nlocal all all scram-sha-256\n' >"$folder/data/pg_hba.conf"
  echo "$port" >"$state/port"
  start_server
  echo "postgresql://olvex@/postgres?host=$folder&port=$port" >"$state/url"
  ;;
restart)
  folder=$(cat "$state/data-folder")
  port=$(cat "$state/port")
  start_server 2>/dev/null # pg_ctl warns about the pid file a killed server left
  ;;
kill)
  folder=$(cat "$state/data-folder")
  if [[ -f "$folder/data/postmaster.pid" ]]; then
    pid=$(head -1 "$folder/data/postmaster.pid")
    # The postmaster and every backend it started, at once.
    mapfile -t children < <(grep -l "^PPid:[[:space:]]*$pid\$" /proc/[0-9]*/status 2>/dev/null | cut -d/ -f3)
    kill -KILL "$pid" "${children[@]}" 2>/dev/null || true
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
  fi
  ;;
stop)
  stop_server
  ;;
*)
  echo "postgres-test-server: unknown action $action" >&2
  exit 2
  ;;
esac
