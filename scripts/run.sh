#!/usr/bin/env bash
# Starts the local backend, then the desktop host when a display is available;
# without a display, the browser shell is served at /app/ instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/backend.sh start
trap 'bash scripts/backend.sh stop' EXIT
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/host/quillora-sidebar-lab ]; then
  echo "run: starting the desktop host"
  build/host/quillora-sidebar-lab
else
  listen=${QUILLORA_LISTEN:-127.0.0.1:54321}
  echo "run: no display found; open http://127.0.0.1:${listen##*:}/app/ in a browser (Ctrl+C stops)"
  tail -f /dev/null
fi
