#!/usr/bin/env bash
# The project's own PostgreSQL cluster under .local/pg: no TCP listener, one
# Unix socket in .local/pg/run. Usage: pg.sh start|stop|status|env
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
PGBASE="$ROOT/.local/pg"
PGDATA="$PGBASE/data"
PGRUN="$PGBASE/run"
PGPORT=${QUILLORA_PG_PORT:-54322}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

init() {
  [ -f "$PGDATA/PG_VERSION" ] && return 0
  mkdir -p "$PGBASE" "$PGRUN"
  if [ "$(id -u)" -eq 0 ]; then
    chown -R postgres:postgres "$PGBASE"
    if ! runuser -u postgres -- test -x "$PGBASE"; then
      echo "pg: the postgres account cannot reach $PGBASE; make the folders above it traversable (o+x)" >&2
      exit 1
    fi
  fi
  chmod 700 "$PGBASE"
  as_owner "$BIN/initdb" -D "$PGDATA" -U postgres --auth=trust --encoding=UTF8 --locale=C.UTF-8 >/dev/null
  cat >> "$PGDATA/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$PGRUN'
port = $PGPORT
max_connections = 200
shared_buffers = 128MB
fsync = off
synchronous_commit = off
full_page_writes = off
log_min_messages = warning
CONF
}

case "${1:-}" in
  start)
    init
    if as_owner "$BIN/pg_ctl" -D "$PGDATA" status >/dev/null 2>&1; then exit 0; fi
    as_owner "$BIN/pg_ctl" -D "$PGDATA" -l "$PGBASE/server.log" -w -t 60 start >/dev/null
    as_owner "$BIN/psql" -h "$PGRUN" -p "$PGPORT" -U postgres -d postgres -tAc \
      "select 1 from pg_database where datname='quillora'" | grep -q 1 ||
      as_owner "$BIN/createdb" -h "$PGRUN" -p "$PGPORT" -U postgres quillora
    ;;
  stop)
    [ -f "$PGDATA/PG_VERSION" ] || exit 0
    as_owner "$BIN/pg_ctl" -D "$PGDATA" -m fast -w stop >/dev/null 2>&1 || true
    ;;
  status)
    as_owner "$BIN/pg_ctl" -D "$PGDATA" status
    ;;
  env)
    # libpq connection string for the local backend and for tests.
    echo "host=$PGRUN port=$PGPORT user=postgres dbname=quillora"
    ;;
  *) echo "usage: $0 start|stop|status|env" >&2; exit 2 ;;
esac
