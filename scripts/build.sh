#!/usr/bin/env bash
# Builds the web UI (dist/), the student app (student/dist/) and the native
# parts (build/): each tool skips what is already up to date.
set -euo pipefail
cd "$(dirname "$0")/.."
npm run -s setup:env -- --if-stale
npm run -s build -w ui
npm run -s build -w student --if-present
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build build
