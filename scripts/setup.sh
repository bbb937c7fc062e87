#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian 12 machine. Idempotent:
# packages already present are skipped, npm ci runs only when the lock changed.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config ninja-build clang-format clang-tidy
  clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
  libqt6webenginecore6-bin libgl-dev libvulkan-dev libx11-dev libxtst-dev libxcb-shm0-dev libxcb-xkb-dev
  libboost-dev libboost-system-dev libssl-dev libpq-dev libicu-dev libbrotli-dev nlohmann-json3-dev libcurl4-openssl-dev
  libgtest-dev googletest
  postgresql postgresql-contrib postgresql-15-cron
  chromium xvfb xauth openbox trayer xdotool x11-utils x11-xserver-utils imagemagick poppler-utils
  g++-mingw-w64-x86-64 wine64 fonts-noto-color-emoji iproute2 curl
  fonts-noto-core fonts-wqy-microhei fonts-symbola
  nginx-light libnginx-mod-nchan
  lintian appstream desktop-file-utils
)

# Only the tests need these, and they are large: `make test` asks for them.
TEST_APT_PACKAGES=(libreoffice-calc-nogui)
if [ "${QUILLORA_TEST_TOOLS:-0}" = 1 ]; then APT_PACKAGES+=("${TEST_APT_PACKAGES[@]}"); fi

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # Another install may hold the package lock for a while: wait for it.
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f package-lock.json ]; then
  stamp=node_modules/.lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
    # A fresh clone gets a clean install; an existing tree is brought up to the
    # lock file in place, so running tools keep their modules.
    if [ -d node_modules ]; then
      echo "setup: npm install (lock file changed)"
      flock /tmp/quillora-npm.lock npm install --no-audit --no-fund
    else
      echo "setup: npm ci"
      npm ci --no-audit --no-fund
    fi
    cp package-lock.json "$stamp"
  fi
fi
