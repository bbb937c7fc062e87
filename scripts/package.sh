#!/usr/bin/env bash
# Builds the Debian package from the current build: build/package/quillora_<version>_amd64.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what the package holds: `cpack` installs, it builds nothing itself.
cmake --build build --target quillora-sidebar-lab quillora-backend package-docs
rm -rf build/package
(cd build && cpack -G DEB >/dev/null)
ls build/package/quillora_*.deb
