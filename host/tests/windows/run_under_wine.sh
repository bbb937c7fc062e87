#!/usr/bin/env bash
# run_under_wine.sh PROGRAM STATE_DIR: runs the mingw-built test program under
# Wine on a display of its own, and holds Control+Alt+A down on the Wine
# desktop when the program asks for it. The Wine prefix is made once in
# STATE_DIR (the first start of Wine takes a while) and reused after.
# Exits 77 (skipped) where Wine is missing, except in CI, where that fails.
set -uo pipefail
program=$1
state=$2

need() {
  if [ -n "${CI:-}" ]; then
    echo "windows-os-layer: $1 is missing (scripts/setup.sh installs it)" >&2
    exit 1
  fi
  echo "windows-os-layer skipped: $1 is not installed (scripts/setup.sh installs it)"
  exit 77
}
wine=$(command -v wine64 || command -v wine || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; })
[ -n "$wine" ] || need wine64
command -v Xvfb >/dev/null || need Xvfb
command -v xdotool >/dev/null || need xdotool
wineserver=$(command -v wineserver || { [ -x /usr/lib/wine/wineserver64 ] && echo /usr/lib/wine/wineserver64; } || echo /usr/lib/wine/wineserver)

mkdir -p "$state"
state=$(cd "$state" && pwd)
export WINEPREFIX="$state/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine links the profile's folders into HOME: a home of its own keeps the
# tests out of the real Downloads and Desktop.
export HOME="$state/home"
mkdir -p "$HOME"

pids=()
cleanup() {
  "$wineserver" -k 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
}
trap cleanup EXIT

# A display of its own, with the keyboard repeating fast: a held chord repeats many times.
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$state/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$state/display" ] && break; sleep 0.1; done
export DISPLAY=":$(tr -d '\n' <"$state/display")"
xset r on 2>/dev/null && xset r rate 200 40 2>/dev/null

(
  flock 9
  if [ ! -f "$WINEPREFIX/.quillora-ready" ]; then
    echo "windows-os-layer: creating the Wine prefix (once)"
    rm -rf "$WINEPREFIX"
    "$wine" wineboot -i >/dev/null 2>&1
    # Every program runs inside one Wine desktop window, which takes the keys.
    "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 800x600 /f >/dev/null 2>&1
    "$wineserver" -w
    touch "$WINEPREFIX/.quillora-ready"
  fi
) 9>"$state/prefix.lock"

signals=$(mktemp -d "$state/signals.XXXXXX")
# Names that are not UTF-8 on the Unix side, as Windows programs meet them
# on a shared or mounted drive.
mkdir -p "$signals/odd"
printf 'odd' >"$signals/odd/$(printf 'Quillora 1.6.3\xff.lnk')"
printf 'stale' >"$signals/odd/Quillora 1.6.lnk"
QUILLORA_WINE_SIGNALS="$signals" "$wine" "$program" "${@:3}" &
test_pid=$!

# The keyboard: wait until the program listens, then hold the chord down on
# the Wine desktop twice and press it once with Shift too (which must not count).
for _ in $(seq 1 1200); do
  [ -f "$signals/ready" ] && break
  kill -0 "$test_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -f "$signals/ready" ]; then
  desktop=$(xdotool search --name 'Wine desktop' | head -1)
  [ -n "$desktop" ] && xdotool windowfocus --sync "$desktop" 2>/dev/null
  sleep 0.3
  xdotool keydown ctrl+alt+a
  sleep 1.5
  xdotool keyup ctrl+alt+a
  sleep 0.3
  xdotool keydown ctrl+alt+a
  sleep 0.8
  xdotool keyup ctrl+alt+a
  sleep 0.3
  xdotool key ctrl+alt+shift+a
  touch "$signals/released"
fi
wait "$test_pid"
code=$?
rm -rf "$signals"
exit $code
