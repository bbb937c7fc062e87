#!/usr/bin/env bash
# The Debian package as a teacher gets it: lintian, then installed with apt,
# used by a new ordinary user (a class, a phone's question, past classes),
# upgraded to a newer package, removed and purged. Runs as root on a machine
# that may be changed (CI, a container); it purges the package and removes the
# user at the end. The program runs in a network namespace of its own, so its
# 127.0.0.1:54321 is free whatever else this machine runs.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
[ "$(id -u)" -eq 0 ] || { echo "test-package: needs root (apt, a new user)" >&2; exit 1; }
DEB=$(ls "$ROOT"/build/package/quillora_*_amd64.deb)
VERSION=$(dpkg-deb -f "$DEB" Version)
USER_NAME=quillora-pkgtest
WORK=$(mktemp -d)
export DEBIAN_FRONTEND=noninteractive

say() { echo "test-package: $*"; }
reset_machine() {
  apt-get -o DPkg::Lock::Timeout=900 purge -y -qq quillora >/dev/null 2>&1 || true
  pkill -KILL -u "$USER_NAME" 2>/dev/null || true
  userdel -r "$USER_NAME" >/dev/null 2>&1 || true
}
trap 'reset_machine; rm -rf "$WORK"' EXIT
reset_machine

say "lintian $DEB"
lintian --fail-on error,warning "$DEB"

say "apt install $DEB"
apt-get -o DPkg::Lock::Timeout=900 install -y -qq "$DEB" >"$WORK/apt.log"
dpkg -L quillora >"$WORK/files"
desktop-file-validate /usr/share/applications/quillora.desktop
appstreamcli validate --no-net --explain /usr/share/metainfo/app.quillora.Quillora.metainfo.xml >/dev/null

useradd -m -s /bin/bash "$USER_NAME"
# A network of its own: loopback, and a room network (10.77.0.0/24) that holds the default route.
drive() {
  unshare -n sh -c 'ip link set lo up && ip link add q0 type veth peer name q1 &&
    ip addr add 10.77.0.1/24 dev q0 && ip addr add 10.77.0.2/24 dev q1 && ip link set q0 up && ip link set q1 up &&
    ip route add default via 10.77.0.2 dev q0 && exec "$@"' sh node "$ROOT/packaging/tests/drive.mjs" "$@"
}

say "first start: a class, a phone's questions, a backend restart"
first=$(drive first "$USER_NAME" | tail -1)
say "$first"
code=$(node -e 'console.log(JSON.parse(process.argv[1]).code)' "$first")
say "second start: the class is in past classes"
drive past "$USER_NAME" "$code" | tail -1
say "room mode on and off from the control window"
drive room "$USER_NAME" | tail -1

# A newer package: the same files, one migration more.
say "upgrade to a newer package with one more migration"
dpkg-deb -R "$DEB" "$WORK/next"
NEXT_VERSION="$VERSION+1"
sed -i "s/^Version: .*/Version: $NEXT_VERSION/" "$WORK/next/DEBIAN/control"
migration=usr/share/quillora/backend/supabase/migrations/99991231000000_package_upgrade_check.sql
echo "comment on schema public is 'upgraded';" >"$WORK/next/$migration"
(cd "$WORK/next" && find usr -type f -exec md5sum {} + >DEBIAN/md5sums)
dpkg-deb --root-owner-group -b "$WORK/next" "$WORK/quillora_${NEXT_VERSION}_amd64.deb" >/dev/null
log=/home/$USER_NAME/.local/share/quillora/quillora.log
before=$(wc -l <"$log")
apt-get -o DPkg::Lock::Timeout=900 install -y -qq "$WORK/quillora_${NEXT_VERSION}_amd64.deb" >>"$WORK/apt.log"
[ "$(dpkg-query -W -f='${Version}' quillora)" = "$NEXT_VERSION" ]
drive past "$USER_NAME" "$code" | tail -1
applied=$(tail -n +"$((before + 1))" "$log" | grep 'applied migration' || true)
if [ "$applied" != "backend: applied migration 99991231000000_package_upgrade_check.sql" ]; then
  echo "test-package: the upgrade should apply only the new migration, it applied: ${applied:-nothing}" >&2
  exit 1
fi

say "apt remove: the package's files go, the user's classes stay"
apt-get -o DPkg::Lock::Timeout=900 remove -y -qq quillora >>"$WORK/apt.log"
left=$(while read -r f; do [ -d "$f" ] || [ ! -e "$f" ] || echo "$f"; done <"$WORK/files")
for dir in /usr/share/quillora /usr/libexec/quillora; do [ ! -e "$dir" ] || left="$left $dir"; done
[ -z "$left" ] || { echo "test-package: left after removal: $left" >&2; exit 1; }
[ -f "/home/$USER_NAME/.local/share/quillora/pg/data/PG_VERSION" ] || { echo "test-package: removal took the user's classes" >&2; exit 1; }
# With no configuration files, removal leaves nothing for a purge: dpkg forgets the package.
dpkg --purge quillora >>"$WORK/apt.log" 2>&1
if dpkg-query -W -f='${Status}\n' quillora 2>/dev/null | grep -qv '^unknown\|not-installed'; then
  echo "test-package: dpkg still knows the package: $(dpkg-query -W -f='${Status}' quillora)" >&2
  exit 1
fi
[ -d "/home/$USER_NAME/.local/share/quillora" ] || { echo "test-package: purge took the user's classes" >&2; exit 1; }
say "passed"
