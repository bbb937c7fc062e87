#!/usr/bin/env bash
# Starts the local backend, then the desktop host when a display is available;
# without a display, the browser shell is served at /app/ instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/host.sh
HOST_BIN=${QUILLORA_HOST_BIN:-build/host/quillora-sidebar-lab}
# A backend that was already running (another terminal, a test run) is used
# and left running; one started here is stopped on the way out.
if bash scripts/backend.sh running; then
  echo "run: using the local backend that is already running"
else
  bash scripts/backend.sh start
  trap 'bash scripts/backend.sh stop' EXIT
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$HOST_BIN" ]; then
  echo "run: starting the desktop host"
  run_host "$HOST_BIN"
else
  listen=${QUILLORA_LISTEN:-127.0.0.1:54321}
  echo "run: no display found; open http://127.0.0.1:${listen##*:}/app/ in a browser (Ctrl+C stops)"
  tail -f /dev/null
fi
