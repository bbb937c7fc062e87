#!/usr/bin/env bash
# Draws the application mark (indigo rounded square, white speech bubble with a
# "Q") and writes every icon file the host and its installers use.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
convert -size 256x256 xc:none -fill '#5b5fe8' -draw 'roundrectangle 8,8 247,247 56,56' \
  -fill white -draw 'path "M64 70 h128 a22 22 0 0 1 22 22 v68 a22 22 0 0 1 -22 22 h-62 l-38 32 v-32 h-28 a22 22 0 0 1 -22 -22 v-68 a22 22 0 0 1 22 -22 z"' \
  -fill none -stroke '#5b5fe8' -strokewidth 14 -draw 'circle 128,124 158,124' -draw 'line 140,138 160,160' \
  -depth 8 "$tmp/256.png"
for s in 16 24 32 48 64 128; do convert "$tmp/256.png" -resize ${s}x${s} -depth 8 "$tmp/$s.png"; done
cp "$tmp/32.png" 32x32.png
cp "$tmp/128.png" 128x128.png
cp "$tmp/256.png" 128x128@2x.png
convert "$tmp"/{16,24,32,48,64,256}.png icon.ico
# Apple icon set: "icns", total length, then (type, length, PNG) entries.
node -e '
const fs = require("fs");
const entries = [["ic07", process.argv[1]], ["ic08", process.argv[2]]].map(([type, file]) => {
  const png = fs.readFileSync(file);
  const head = Buffer.alloc(8); head.write(type, 0, "ascii"); head.writeUInt32BE(png.length + 8, 4);
  return Buffer.concat([head, png]);
});
const body = Buffer.concat(entries);
const head = Buffer.alloc(8); head.write("icns", 0, "ascii"); head.writeUInt32BE(body.length + 8, 4);
fs.writeFileSync("icon.icns", Buffer.concat([head, body]));
' "$tmp/128.png" "$tmp/256.png"
