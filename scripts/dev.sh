#!/usr/bin/env bash
# Development: the local backend, the UI's development server on port 1520 and
# the development build of the host, whose windows load the UI from that server
# so a change to ui/ shows without rebuilding the host. Ctrl+C stops everything.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/host.sh
started_backend=0
if ! bash scripts/backend.sh running; then
  bash scripts/backend.sh start
  started_backend=1
fi
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ "$started_backend" -eq 1 ]; then bash scripts/backend.sh stop; fi
}
trap cleanup EXIT
(cd ui && exec ../node_modules/.bin/vite --port 1520 --strictPort) &
pids+=($!)
node -e '
const until = Date.now() + 30000;
(async function poll() {
  try { if ((await fetch("http://localhost:1520/")).ok) return; } catch {}
  if (Date.now() > until) { console.error("dev: the development server did not start"); process.exit(1); }
  setTimeout(poll, 200);
})();
'
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "dev: starting the development build of the desktop host"
  run_host build/host/quillora-sidebar-lab-dev
else
  echo "dev: no display found; the UI's development server is at http://localhost:1520/ (Ctrl+C stops)"
  wait
fi
