#!/usr/bin/env bash
# Builds the Debian package from an existing build folder, unpacks it into a scratch root,
# validates its desktop entry and AppStream metadata, and starts the installed program headless
# as an ordinary user in a private network namespace (so the machine's own ports 8508 and 8509
# stay free): it must listen on both ports, and on SIGTERM save its settings and lists in the
# user's configuration folder, since it cannot write beside itself.
# Usage: scripts/package-check.sh [build folder]   (as root: it makes a network namespace)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
user_id=65534 # nobody
wait_steps=100
wait_step=0.2

cmake --build "$build" --target mornet
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/mornet_*.deb | head -n 1)
echo "Package: $deb"
# Shown on standard error by the shell itself: tee to /dev/stderr would reopen a log file that
# standard error goes to and cut off everything the run had written before.
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" >&2
grep -q 'libqt6widgets6' <<<"$depends" \
    || { echo "The package does not depend on the Qt libraries" >&2; exit 1; }
grep -q 'fonts-nanum' <<<"$depends" \
    || { echo "The package does not depend on the font" >&2; exit 1; }

scratch=$(mktemp -d /tmp/mornet-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
root="$scratch/root"
dpkg -x "$deb" "$root"
for f in usr/bin/mornet usr/share/applications/mornet.desktop \
         usr/share/icons/hicolor/scalable/apps/mornet.svg \
         usr/share/icons/hicolor/128x128/apps/mornet.png \
         usr/share/metainfo/example.mornet.mornet.metainfo.xml; do
    [ -e "$root/$f" ] || { echo "Missing from the package: /$f" >&2; exit 1; }
done
desktop-file-validate "$root/usr/share/applications/mornet.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/example.mornet.mornet.metainfo.xml"

home="$scratch/home"
mkdir -p "$home"
chown "$user_id:$user_id" "$home"
unshare --net bash -s "$root/usr/bin/mornet" "$home" "$user_id" "$wait_steps" "$wait_step" <<'INNER'
set -euo pipefail
program=$1 home=$2 user_id=$3 wait_steps=$4 wait_step=$5
ip link set lo up
setpriv --reuid="$user_id" --regid="$user_id" --clear-groups \
    env -i HOME="$home" XDG_CONFIG_HOME="$home/config" QT_QPA_PLATFORM=offscreen \
    PATH=/usr/bin:/bin "$program" &
pid=$!
for _ in $(seq "$wait_steps"); do
    listening=$(ss -ltnH | awk '{print $4}' | grep -cE ':(8508|8509)$' || true)
    [ "$listening" -eq 2 ] && break
    kill -0 "$pid" 2>/dev/null || { echo "The installed program ended early" >&2; exit 1; }
    sleep "$wait_step"
done
[ "$listening" -eq 2 ] || { echo "The installed program does not listen on 8508 and 8509" >&2; kill "$pid"; exit 1; }
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || { echo "The installed program ended with code $rc" >&2; exit 1; }
INNER
for f in mornet.INI SERVER.LST PEER.LST; do
    [ -f "$home/config/mornet/$f" ] || { echo "Not saved in the user's folder: $f" >&2; exit 1; }
done
if ls "$root/usr/bin" | grep -qv '^mornet$'; then
    echo "The installed program wrote beside itself" >&2
    exit 1
fi
echo "Package check passed: installed, validated, listened and saved in $home/config/mornet"
