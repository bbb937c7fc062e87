#!/usr/bin/env bash
# Cold start to "Start class" enabled: the installed program starting its own
# backend (first start with a new database, then a start over an existing
# one), beside the checkout's host with the backend `make run` starts first.
# As root, like `make test-package`: installs build/package's .deb for a
# throw-away user and purges it again.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
DEB=$(ls "$ROOT"/build/package/quillora_*_amd64.deb)
USER_NAME=quillora-pkgbench
export DEBIAN_FRONTEND=noninteractive
cleanup() {
  apt-get -o DPkg::Lock::Timeout=900 purge -y -qq quillora >/dev/null 2>&1 || true
  pkill -KILL -u "$USER_NAME" 2>/dev/null || true
  userdel -r "$USER_NAME" >/dev/null 2>&1 || true
}
trap cleanup EXIT
cleanup
apt-get -o DPkg::Lock::Timeout=900 install -y -qq "$DEB" >/dev/null
useradd -m -s /bin/bash "$USER_NAME"
start_ms() {
  unshare -n sh -c 'ip link set lo up && exec "$@"' sh node "$ROOT/packaging/tests/drive.mjs" start "$USER_NAME" |
    tail -1 | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).startClassEnabledMs))'
}
first=$(start_ms)
warm=$( (start_ms; start_ms; start_ms) | sort -n | sed -n 2p)
# The checkout's build talks to 127.0.0.1:54321 as well: a namespace and a display of its own.
checkout=$(unshare -n sh -c 'ip link set lo up && { Xvfb :116 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null & x=$!;
  sleep 1; DISPLAY=:116 node bench/package/checkout.mjs; r=$?; kill $x; exit $r; }')
echo "cold start to \"Start class\" enabled: installed, own backend ${warm} ms (first start, new database: ${first} ms); make run host, backend already up: ${checkout} ms; difference $((warm - checkout)) ms (goal <= 1500 ms)"
echo "RESULT {\"name\":\"installed cold start to Start class, own backend\",\"value\":$warm,\"unit\":\"ms\",\"goal\":\"<= make run + 1500 ms\"}"
