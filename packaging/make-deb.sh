#!/usr/bin/env bash
# Builds the Debian package from a release build installed under /usr and stripped, the module
# list written from the installed module.
#   packaging/make-deb.sh [BUILD_FOLDER, default build/package]
# Prints the path of the .deb as its last line. Extra cmake options (a deployer's certificate, list
# key, card library) come from OSTRABEL_CMAKE_OPTIONS.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:-$top/build/package}" && cd "${1:-$top/build/package}" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# shellcheck disable=SC2086  # the options are words
cmake -S "$top" --preset release -B "$build" -DCMAKE_INSTALL_PREFIX=/usr \
  ${OSTRABEL_CMAKE_OPTIONS:-} >/dev/null
cmake --build "$build" -j "$jobs" >&2

work=$build/deb
root=$work/root
rm -rf "$work"
mkdir -p "$work/debian" "$root/DEBIAN"
cp "$top/packaging/debian/control" "$top/packaging/debian/changelog" "$work/debian/"
DESTDIR=$root cmake --install "$build" --strip >/dev/null

version=$(dpkg-parsechangelog -l "$work/debian/changelog" -S Version)
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
if [ "$version" != "$project_version" ]; then
  echo "packaging/debian/changelog is at $version, the project at $project_version" >&2
  exit 1
fi

doc=$root/usr/share/doc/dorvikaostrabel
mkdir -p "$doc"
cp "$top/packaging/debian/copyright" "$doc/"
# A native package keeps its history as changelog.gz; -n keeps the archive reproducible.
gzip -9n -c "$work/debian/changelog" >"$doc/changelog.gz"
find "$root/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
printf '%s\n' /etc/xdg/autostart/dorvikaostrabel.desktop >"$root/DEBIAN/conffiles"

# Depends: the libraries the program and the module link, with the versions they need.
program_dir=$root/usr/libexec/dorvikaostrabel
(cd "$work" && dpkg-shlibdeps -Tdebian/substvars "$program_dir/DorvikaOstrabel" \
  "$program_dir/Quillomat.dll")
(cd "$work" && dpkg-gencontrol -pdorvikaostrabel -P"$root" -Tdebian/substvars)
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
  xargs -0 md5sum >DEBIAN/md5sums)
chmod 644 "$root/DEBIAN/md5sums" "$root/DEBIAN/conffiles"

architecture=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=$build/dorvikaostrabel_${version}_${architecture}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >&2
echo "$deb"
