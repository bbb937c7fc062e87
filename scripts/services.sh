# Sourced by test.sh and bench.sh: the services both need, stopped on exit.
# shellcheck shell=bash

service_pids=()

stop_services() {
  for p in "${service_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  bash scripts/backend.sh stop || true
}

# A virtual display with a window manager and an XEmbed tray, for the real
# host; an already running display of that number is reused.
start_display() {
  local number=$1 logs=$2
  mkdir -p "$logs"
  export DISPLAY=":$number"
  xdpyinfo >/dev/null 2>&1 && return 0
  Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >"$logs/xvfb.log" 2>&1 &
  service_pids+=($!)
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >"$logs/openbox.log" 2>&1 &
  service_pids+=($!)
  trayer --edge top --align right --widthtype pixel --width 120 --height 24 >"$logs/trayer.log" 2>&1 &
  service_pids+=($!)
}

# Where tests and benchmarks find the running pieces.
export_service_env() {
  local root=$1
  export QUILLORA_ROOT="$root"
  export QUILLORA_API_URL="http://${QUILLORA_LISTEN:-127.0.0.1:54321}"
  QUILLORA_PG="$(bash scripts/pg.sh env)"
  export QUILLORA_PG
  export QUILLORA_HOST_BIN="$root/build/host/quillora-sidebar-lab"
  export CHROMIUM_PATH=/usr/bin/chromium
  if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
}
