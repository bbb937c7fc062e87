#!/usr/bin/env bash
# Formatting, lint and type checks of every part, before the long test layers.
# Each area reports all its findings; the step fails when any area has one.
# `make format` fixes the formatting findings.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/sources.sh

failed=()
run() {
  local name=$1
  shift
  echo "lint: $name"
  "$@" || failed+=("$name")
}

mapfile -t cxx < <(cxx_sources)
run "clang-format" clang-format --dry-run --Werror "${cxx[@]}"
run "prettier" npx --no-install prettier --check --log-level warn "${PRETTIER_GLOBS[@]}"
run "eslint" npx --no-install eslint --max-warnings 0 .
run "typecheck" npm run -s typecheck --workspaces --if-present
if [ -f build/compile_commands.json ]; then
  run "clang-tidy" node scripts/tidy.mjs
else
  echo "lint: clang-tidy needs build/compile_commands.json: run make build first" >&2
  failed+=("clang-tidy")
fi

if ((${#failed[@]})); then
  echo "lint: FAILED: ${failed[*]} (formatting: run make format)" >&2
  exit 1
fi
echo "lint: all checks passed"
