#!/usr/bin/env bash
# The native parts built with AddressSanitizer and UndefinedBehaviorSanitizer
# (the `sanitize` preset, in build-sanitize/): the backend's and the host's
# unit tests, the backend's node tests against the sanitized server, then
# SANITIZE_FUZZ_SECONDS (default 30) of each fuzz target. Any sanitizer
# report fails the run. Uses QUILLORA_LISTEN like the other test scripts.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=build-sanitize
source scripts/services.sh
trap stop_services EXIT
start=$(date +%s)
step() { echo "test-sanitize: $1 ($(($(date +%s) - start))s in)"; }

npm run -s setup:env -- --if-stale
[ -f dist/index.html ] || npm run -s build -w ui
[ -f student/dist/index.html ] || npm run -s build -w student
[ -f "$BUILD/CMakeCache.txt" ] || cmake --preset sanitize >/dev/null
step "building"
cmake --build --preset sanitize

# Every report ends the program that made it, with the stack on stderr.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

step "backend unit tests"
"$BUILD/backend/server/quillora-backend-unit"
step "host unit tests"
start_display "${QUILLORA_TEST_DISPLAY:-99}" "$ROOT/.local/test-logs"
"$BUILD/host/host-unit-tests"

step "backend node tests against the sanitized server"
export QUILLORA_BACKEND_BIN="$ROOT/$BUILD/backend/server/quillora-backend"
# A server of the ordinary build may still be running here: this one replaces it.
bash scripts/backend.sh stop-server
bash scripts/backend.sh start
export_service_env "$ROOT"
server_log="$ROOT/.local/backend/server.log"
npm test -w backend
# A report in the shared server would have failed a test already unless it
# came while nobody was looking: read its log as well.
if grep -nE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$server_log"; then
  echo "test-sanitize: the sanitized server reported a problem (above; $server_log)" >&2
  exit 1
fi
bash scripts/backend.sh stop

step "fuzz targets, ${SANITIZE_FUZZ_SECONDS:-30}s each"
FUZZ_NO_BUILD=1 FUZZ_SECONDS=${SANITIZE_FUZZ_SECONDS:-30} bash scripts/fuzz.sh
step "all passed"
