#!/usr/bin/env bash
# Builds the web UI (dist/), the student app (student/dist/) and the native
# parts (build/), each only when something it is made from has changed.
set -euo pipefail
cd "$(dirname "$0")/.."

# Vite rebuilds everything every time, and a rewritten dist/ makes the host
# re-embed and relink: build a web app only when an input is newer than it.
stale() {
  local out=$1
  shift
  [ ! -f "$out" ] || [ -n "$(find "$@" package-lock.json -newer "$out" \
    -not -path '*/node_modules/*' -not -path '*/dist/*' -print -quit)" ]
}

npm run -s setup:env -- --if-stale
if stale dist/index.html ui model; then npm run -s build -w ui; fi
if stale student/dist/index.html student model; then npm run -s build -w student --if-present; fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build build
