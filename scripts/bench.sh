#!/usr/bin/env bash
# Runs every benchmark against real services and writes bench/results.md.
# Figures are printed, never asserted.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
source scripts/services.sh
trap stop_services EXIT

# The lecture hall holds 5,000 sockets on each side of the server, and the bare fan-out as many again.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
start_display "${QUILLORA_BENCH_DISPLAY:-98}" "$ROOT/.local/bench-logs"
bash scripts/backend.sh start
export_service_env "$ROOT"
node bench/run.mjs "$@"
