#!/usr/bin/env bash
# The package as a Debian maintainer and a user meet it: built from a release build, clean under
# lintian, its desktop entries and AppStream metadata valid, then installed into a pristine
# Debian 12 root where the installed agent must serve.
#   tests/package/run.sh [BUILD_FOLDER, default build/package]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
started=$(date +%s)

echo "== building the package"
deb=$("$top/packaging/make-deb.sh" "$@" | tail -n 1)
root=$(dirname "$deb")/deb/root

echo "== lintian $(basename "$deb")"
lintian --fail-on error,warning --display-info "$deb" 2> >(grep -v 'root privileges' >&2)
echo "== desktop and autostart entries, AppStream metadata"
# Hints count too: a clean entry gets no word at all.
remarks=$(desktop-file-validate "$root/usr/share/applications/dorvikaostrabel.desktop" \
  "$root/etc/xdg/autostart/dorvikaostrabel.desktop" 2>&1) || true
[ -z "$remarks" ] || { echo "$remarks" >&2; exit 1; }
appstreamcli validate --no-net --pedantic "$root"/usr/share/metainfo/*.metainfo.xml
for size in 16 32 48 64 128; do
  actual=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x$size/apps/dorvikaostrabel.png")
  [ "$actual" = "${size}x$size" ] || { echo "the ${size}px icon is $actual" >&2; exit 1; }
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO "$top/tests/package/install-in-pristine-root.sh" "$deb"
echo "== package checks passed in $(($(date +%s) - started)) s"
