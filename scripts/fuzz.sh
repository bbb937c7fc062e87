#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer:
# the `sanitize` preset, in build-sanitize/) and runs each one for
# FUZZ_SECONDS (default 60), then prints a table of runs and findings.
# FUZZ_TARGETS="fuzz-query fuzz-jwt" runs only those; FUZZ_NO_BUILD=1 skips the build.
# A finding leaves its input in build-sanitize/fuzz-findings/ and fails the run;
# replay it with `build-sanitize/fuzz/<target> <file>`.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${FUZZ_SECONDS:-60}
BUILD=build-sanitize
ALL_TARGETS=(fuzz-query fuzz-wsframe fuzz-channel-message fuzz-jwt fuzz-json-depth fuzz-paths fuzz-smtp fuzz-mail
  fuzz-command-args fuzz-content fuzz-shortcut-name)
read -r -a TARGETS <<<"${FUZZ_TARGETS:-${ALL_TARGETS[*]}}"

if [ -z "${FUZZ_NO_BUILD:-}" ]; then
  # The host's build files need the web UI, even for its Qt-free parts.
  npm run -s setup:env -- --if-stale
  [ -f dist/index.html ] || npm run -s build -w ui
  [ -f "$BUILD/CMakeCache.txt" ] || cmake --preset sanitize >/dev/null
  cmake --build "$BUILD" --target "${TARGETS[@]}"
fi

findings_dir="$BUILD/fuzz-findings"
mkdir -p "$findings_dir"
rows=()
total_findings=0
for t in "${TARGETS[@]}"; do
  bin="$BUILD/fuzz/$t"
  seeds="fuzz/corpus/$t"
  # What the fuzzer learns is kept between runs, outside the repository.
  work="$BUILD/fuzz-corpus/$t"
  log="$BUILD/fuzz-logs/$t.log"
  mkdir -p "$work" "$(dirname "$log")"
  echo "fuzz: $t for ${SECONDS_EACH}s"
  status=0
  # Leaks are findings too; each input gets 10 s before it counts as a hang.
  "$bin" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings_dir/$t-" "$work" "$seeds" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  found=0
  if ((status != 0)); then
    found=1
    echo "fuzz: $t found a problem (exit $status); its log: $log" >&2
    grep -E 'ERROR|runtime error|property broken|Test unit written' "$log" | head -5 >&2 || true
  fi
  total_findings=$((total_findings + found))
  rows+=("$(printf '%-22s %8s %12s %9s' "$t" "${SECONDS_EACH}s" "${runs:-?}" "$found")")
done

printf '\n%-22s %8s %12s %9s\n' target time runs findings
for r in "${rows[@]}"; do echo "$r"; done
if ((total_findings)); then
  echo "fuzz: $total_findings target(s) found a problem (inputs in $findings_dir)" >&2
  exit 1
fi
echo "fuzz: no findings"
