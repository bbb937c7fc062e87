# Sourced by run.sh and dev.sh: starts a build of the desktop host in the
# foreground, its output also kept in a log.
# shellcheck shell=bash

HOST_LOG=.local/logs/host.log

run_host() {
  local bin=$1 status=0
  mkdir -p "$(dirname "$HOST_LOG")"
  # The web engine refuses to start as root with its sandbox on. Only these
  # scripts turn it off, for this run; the host itself never does.
  if [ "$(id -u)" -eq 0 ]; then
    echo "running as root: the web engine's sandbox is off; run as a normal user to keep it"
    export QTWEBENGINE_DISABLE_SANDBOX=1
  fi
  "$bin" 2>&1 | tee "$HOST_LOG" || status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    echo "run: the desktop host failed (exit status $status); its log is $PWD/$HOST_LOG" >&2
  fi
  return "$status"
}
