#!/usr/bin/env bash
# PostgreSQL plus the local backend on 127.0.0.1:54321.
# Usage: backend.sh start|stop|foreground
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BIN="$ROOT/build/backend/server/quillora-backend"
STATE="$ROOT/.local/backend"
LISTEN=${QUILLORA_LISTEN:-127.0.0.1:54321}
mkdir -p "$STATE"

server_args() {
  echo --listen "$LISTEN" --db "$(bash scripts/pg.sh env)" --root "$ROOT"
}

wait_ready() {
  for _ in $(seq 1 100); do
    curl -fsS "http://$LISTEN/auth/v1/health" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "backend: did not become ready; see $STATE/server.log" >&2
  return 1
}

case "${1:-}" in
  start)
    bash scripts/pg.sh start
    [ -x "$BIN" ] || { echo "backend: $BIN is not built" >&2; exit 1; }
    if [ -f "$STATE/server.pid" ] && kill -0 "$(cat "$STATE/server.pid")" 2>/dev/null; then exit 0; fi
    # shellcheck disable=SC2046
    nohup "$BIN" $(server_args) >"$STATE/server.log" 2>&1 &
    echo $! >"$STATE/server.pid"
    wait_ready
    ;;
  stop)
    if [ -f "$STATE/server.pid" ]; then
      kill "$(cat "$STATE/server.pid")" 2>/dev/null || true
      rm -f "$STATE/server.pid"
    fi
    bash scripts/pg.sh stop
    ;;
  foreground)
    bash scripts/pg.sh start
    trap 'bash scripts/pg.sh stop' EXIT
    echo "backend: serving on http://$LISTEN (Ctrl+C stops it)"
    # shellcheck disable=SC2046
    "$BIN" $(server_args)
    ;;
  *) echo "usage: $0 start|stop|foreground" >&2; exit 2 ;;
esac
