#!/usr/bin/env bash
# PostgreSQL plus the local backend on 127.0.0.1:54321.
# QUILLORA_LISTEN=0.0.0.0:54321 serves the room; QUILLORA_STUDENT_URL pins the
# address the QR codes carry (otherwise the backend works it out at start).
# Usage: backend.sh start|stop|stop-server|restart-server|running|foreground
# stop-server and restart-server leave PostgreSQL running (a server restart mid-class).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
# QUILLORA_BACKEND_BIN runs another build of it (the sanitizer run does).
BIN="${QUILLORA_BACKEND_BIN:-$ROOT/build/backend/server/quillora-backend}"
# One descriptor per student's socket: a lecture hall needs thousands, more than the usual soft limit.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
STATE="$ROOT/.local/backend"
LISTEN=${QUILLORA_LISTEN:-127.0.0.1:54321}
mkdir -p "$STATE"

# The conninfo holds spaces: pass it as one argument.
server_args() {
  ARGS=(--listen "$LISTEN" --db "$(bash scripts/pg.sh env)" --root "$ROOT")
  # Rows per table read; 1000 like the hosted REST layer unless set.
  if [ -n "${QUILLORA_MAX_ROWS:-}" ]; then ARGS+=(--max-rows "$QUILLORA_MAX_ROWS"); fi
  if [ -n "${QUILLORA_STUDENT_URL:-}" ]; then ARGS+=(--student-url "$QUILLORA_STUDENT_URL"); fi
}

wait_ready() {
  for _ in $(seq 1 100); do
    curl -fsS "http://$LISTEN/auth/v1/health" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "backend: did not become ready; see $STATE/server.log" >&2
  return 1
}

stop_server() {
  [ -f "$STATE/server.pid" ] || return 0
  local pid
  pid=$(cat "$STATE/server.pid")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  rm -f "$STATE/server.pid"
}

case "${1:-}" in
  start)
    bash scripts/pg.sh start
    [ -x "$BIN" ] || { echo "backend: $BIN is not built" >&2; exit 1; }
    if [ -f "$STATE/server.pid" ] && kill -0 "$(cat "$STATE/server.pid")" 2>/dev/null; then exit 0; fi
    server_args
    nohup "$BIN" "${ARGS[@]}" >"$STATE/server.log" 2>&1 &
    echo $! >"$STATE/server.pid"
    wait_ready
    # What is open to the network, and where the QR codes lead, belongs on screen.
    grep '^backend: room' "$STATE/server.log" || true
    ;;
  stop)
    stop_server
    bash scripts/pg.sh stop
    ;;
  stop-server)
    stop_server
    ;;
  running)
    # Also true for a server in the foreground of another terminal, which keeps no pid file.
    curl -fsS --max-time 2 "http://$LISTEN/auth/v1/health" >/dev/null 2>&1
    ;;
  restart-server)
    stop_server
    bash "$ROOT/scripts/backend.sh" start
    ;;
  foreground)
    bash scripts/pg.sh start
    trap 'bash scripts/pg.sh stop' EXIT
    echo "backend: serving on http://$LISTEN (Ctrl+C stops it)"
    server_args
    "$BIN" "${ARGS[@]}"
    ;;
  *) echo "usage: $0 start|stop|stop-server|restart-server|running|foreground" >&2; exit 2 ;;
esac
