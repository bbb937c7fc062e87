#!/usr/bin/env bash
# Formats the C++ of host/ and backend/server/ with clang-format and the
# JavaScript and TypeScript of every workspace with Prettier, in place.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/sources.sh

mapfile -t cxx < <(cxx_sources)
clang-format -i "${cxx[@]}"
echo "format: clang-format checked ${#cxx[@]} C++ files"
npx --no-install prettier --write --log-level warn "${PRETTIER_GLOBS[@]}"
echo "format: prettier done"
