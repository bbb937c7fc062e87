#!/usr/bin/env bash
# Runs every test layer against real services: a virtual display with a window
# manager and a tray, PostgreSQL and the local backend, then CTest (native
# parts) and each npm workspace's tests. Expects `make build` to have run.
# The formatting, lint and type checks run first; a finding there fails the
# run at the end, after the other layers have had their say.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
source scripts/services.sh
trap stop_services EXIT

lint_failed=0
bash scripts/lint.sh || lint_failed=1

start_display "${QUILLORA_TEST_DISPLAY:-99}" "$ROOT/.local/test-logs"
if [ -x build/backend/server/quillora-backend ]; then
  bash scripts/backend.sh start
fi
export_service_env "$ROOT"

ctest --test-dir build --output-on-failure
npm test --workspaces --if-present
if ((lint_failed)); then
  echo "test: every test layer passed, but the lint step found problems (above; make format fixes formatting)" >&2
  exit 1
fi
echo "test: all layers passed"
