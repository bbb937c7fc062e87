#!/usr/bin/env bash
# Runs every benchmark against real services and writes bench/results.md.
# Figures are printed, never asserted.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  bash scripts/backend.sh stop || true
}
trap cleanup EXIT
export DISPLAY=":${QUILLORA_BENCH_DISPLAY:-98}"
if ! xdpyinfo >/dev/null 2>&1; then
  Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >/dev/null 2>&1 &
  pids+=($!)
fi
bash scripts/backend.sh start
export QUILLORA_ROOT="$ROOT"
export QUILLORA_API_URL="http://${QUILLORA_LISTEN:-127.0.0.1:54321}"
export QUILLORA_PG="$(bash scripts/pg.sh env)"
export QUILLORA_HOST_BIN="$ROOT/build/host/quillora-sidebar-lab"
export CHROMIUM_PATH=/usr/bin/chromium
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
node bench/run.mjs "$@"
