#!/usr/bin/env bash
# Runs every test layer against real services: a virtual display with a window
# manager and a tray, PostgreSQL and the local backend, then CTest (native
# parts) and each npm workspace's tests. Expects `make build` to have run.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
source scripts/services.sh
trap stop_services EXIT

start_display "${QUILLORA_TEST_DISPLAY:-99}" "$ROOT/.local/test-logs"
if [ -x build/backend/server/quillora-backend ]; then
  bash scripts/backend.sh start
fi
export_service_env "$ROOT"

ctest --test-dir build --output-on-failure
npm test --workspaces --if-present
echo "test: all layers passed"
