#!/usr/bin/env bash
# Installs the package into a pristine Debian 12 root, the way a user would (apt resolves its
# Depends from Debian), starts the installed agent there without any preparation and checks that
# it serves, that its list vouches for the installed login module, and that the interface's font
# and Qt's own translations came with it.
#   tests/package/install-in-pristine-root.sh PACKAGE.deb
# Needs root, debootstrap and the Debian mirror. The minimal root made by debootstrap and the
# downloaded packages are kept in build/package-root (OSTRABEL_PACKAGE_ROOT) for the next run.
# Exits 77 (skipped) when it cannot make a root at all.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
deb=$(readlink -f "${1:?usage: install-in-pristine-root.sh PACKAGE.deb}")
cache=${OSTRABEL_PACKAGE_ROOT:-$top/build/package-root}
mirror=${OSTRABEL_DEBIAN_MIRROR:-http://deb.debian.org/debian}

if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null; then
  echo "SKIP: installing into a root needs root and debootstrap" >&2
  exit 77
fi
mkdir -p "$cache/archives/partial"

base=$cache/bookworm-minbase.tar
if [ ! -e "$base" ]; then
  echo "== making the pristine Debian 12 root (once; kept in $base)"
  rm -rf "$cache/base-new"
  debootstrap --variant=minbase bookworm "$cache/base-new" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log" >&2; exit 1; }
  tar -C "$cache/base-new" -cf "$base.new" .
  mv "$base.new" "$base"
  rm -rf "$cache/base-new"
fi

# Roots of runs that were killed outright (no trap ran) are left as plain folders.
find "$cache" -maxdepth 1 -name 'root.*' -mmin +120 -exec rm -rf --one-file-system {} +
root=$(mktemp -d "$cache/root.XXXXXX")
# The mounts live in the private mount namespace below and go with it, whatever happens there;
# only the unpacked root is left to remove.
trap 'rm -rf --one-file-system "$root"' EXIT
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
cp "$deb" "$root/tmp/"

# Runs inside a new mount and PID namespace: the mounts vanish and every process started in the
# root is killed when it ends.
inside() {
  set -euo pipefail
  mount -t proc proc "$root/proc"
  mount --bind /dev "$root/dev"
  mount --bind "$cache/archives" "$root/var/cache/apt/archives"
  in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }

  echo "== apt-get install ./$(basename "$deb")"
  in_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq --no-install-recommends \
    "/tmp/$(basename "$deb")" >"$root/tmp/apt.log" 2>&1 || { tail -n 30 "$root/tmp/apt.log" >&2; exit 1; }
  in_root useradd -m -s /bin/sh user

  echo "== the interface's font"
  mapfile -t fonts < <(find "$root/usr/share/fonts" -type f \( -name '*.tt[fc]' -o -name '*.otf' \))
  python3 "$top/tests/package/interface_font.py" "$top" "${fonts[@]}"
  echo "== Qt's Traditional Chinese translations"
  ls "$root"/usr/share/qt6/translations/qtbase_zh_TW.qm

  echo "== the installed agent, offscreen, in its own network"
  # shellcheck disable=SC2016  # expanded by the inner shell
  unshare -n bash -c '
    set -euo pipefail
    root=$1
    ip link set lo up
    chroot --userspec=user:user "$root" env -i HOME=/home/user XDG_RUNTIME_DIR=/tmp/run-user \
      QT_QPA_PLATFORM=offscreen PATH=/usr/bin:/bin sh -c \
      "mkdir -m 700 -p /tmp/run-user && exec DorvikaOstrabel" >"$root/tmp/agent.log" 2>&1 &
    agent=$!
    ask() { curl -sS --max-time 5 --cacert "$root/usr/share/dorvikaostrabel/QORV.crt" "$@"; }
    for _ in $(seq 100); do
      ask -o /dev/null https://127.0.0.1:64001/ 2>/dev/null && break
      kill -0 "$agent" 2>/dev/null || { echo "the agent ended:" >&2; cat "$root/tmp/agent.log" >&2; exit 1; }
      sleep 0.2
    done
    answer=$(ask "https://127.0.0.1:64001/?InitDLL=Quillomat")
    echo "InitDLL=Quillomat: $answer"
    kill "$agent"
    wait "$agent" || true
    [[ $answer =~ ^\|\|0\|\|[0-9]+\|\|$ ]] || { cat "$root/tmp/agent.log" >&2; exit 1; }
  ' agent "$root"
}
export -f inside
export root deb cache top
unshare -m -p -f --propagation private bash -c inside
echo "== installed and served in a pristine root"
