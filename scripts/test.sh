#!/usr/bin/env bash
# Runs every test layer against real services: a virtual display with a window
# manager and a tray, PostgreSQL and the local backend, then CTest (native
# parts) and each npm workspace's tests. Expects `make build` to have run.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
LOGS="$ROOT/.local/test-logs"
mkdir -p "$LOGS"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  bash scripts/backend.sh stop || true
}
trap cleanup EXIT

# Virtual display with a window manager and an XEmbed tray, for the real host.
export DISPLAY=":${QUILLORA_TEST_DISPLAY:-99}"
if ! xdpyinfo >/dev/null 2>&1; then
  Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >"$LOGS/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >"$LOGS/openbox.log" 2>&1 &
  pids+=($!)
  trayer --edge top --align right --widthtype pixel --width 120 --height 24 >"$LOGS/trayer.log" 2>&1 &
  pids+=($!)
fi

if [ -x build/backend/server/quillora-backend ]; then
  bash scripts/backend.sh start
fi
export QUILLORA_ROOT="$ROOT"
export QUILLORA_API_URL="http://${QUILLORA_LISTEN:-127.0.0.1:54321}"
export QUILLORA_PG="$(bash scripts/pg.sh env)"
export QUILLORA_HOST_BIN="$ROOT/build/host/quillora-sidebar-lab"
export CHROMIUM_PATH=/usr/bin/chromium
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

ctest --test-dir build --output-on-failure
npm test --workspaces --if-present
echo "test: all layers passed"
