#!/usr/bin/env bash
# The tests' throwaway PostgreSQL cluster: cluster.sh start STATE | stop STATE.
# start makes a temporary directory, initialises a cluster in it (superuser "zel" with a
# random password kept in the directory, scram-sha-256 on the Unix socket, no TCP
# listener; UTF8, C order, letter cases by Unicode) and starts the server with its socket in that directory; STATE receives the
# directory's path. stop stops the server named by STATE and removes the directory and
# STATE. The server refuses to run as root: as root, the cluster belongs to the
# unprivileged user that ./run setup makes (zelpg) and runs as that user.
set -euo pipefail
cmd="$1" state="$2"
pg_user=zelpg
bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
[ -x "$bindir/initdb" ] || { echo "cluster: no PostgreSQL server installed (./run setup)" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u "$pg_user" -- "$@"; else "$@"; fi
}

stop() {
  [ -f "$state" ] || return 0
  local dir
  dir="$(cat "$state")"
  if [ -d "$dir/data" ]; then
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  case "$dir" in /tmp/zelpg.*) rm -rf "$dir" ;; esac
  rm -f "$state"
}

case "$cmd" in
  start)
    stop
    dir="$(mktemp -d /tmp/zelpg.XXXXXX)"
    [ "$(id -u)" -eq 0 ] && chown "$pg_user" "$dir"
    chmod 0700 "$dir"
    as_owner sh -c "umask 077; od -An -tx1 -N16 /dev/urandom | tr -d ' \n' > '$dir/password'"
    as_owner "$bindir/initdb" -D "$dir/data" -U zel --pwfile="$dir/password" --auth-local=scram-sha-256 \
      --auth-host=reject -E UTF8 --locale=C --lc-ctype=C.UTF-8 --no-sync --no-instructions >"$dir/initdb.log" 2>&1 \
      || { cat "$dir/initdb.log" >&2; rm -rf "$dir"; exit 1; }
    # Speed over durability: the cluster lives for one test run.
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses='' -k '$dir' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200 -c shared_buffers=16MB" \
      start >/dev/null || { cat "$dir/server.log" >&2; rm -rf "$dir"; exit 1; }
    echo "$dir" >"$state"
    ;;
  stop) stop ;;
  *) echo "usage: cluster.sh start|stop STATE" >&2; exit 2 ;;
esac
