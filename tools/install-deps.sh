#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing the agent need.
# Safe to run again: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-format
  clang-tidy-14             # tools/check-tidy.sh (run-clang-tidy-14)
  qt6-base-dev libgl-dev libssl-dev openssl
  googletest libgtest-dev
  clang-14 libclang-rt-14-dev  # libFuzzer for fuzz/
  fonts-noto-cjk            # the Chinese texts of dialogs and menus
  qt6-translations-l10n     # Qt's own texts (standard buttons) in Traditional Chinese
  xvfb openbox trayer xdotool x11-utils imagemagick  # the desktop tests
  curl ca-certificates procps
  softhsm2 opensc           # the PKCS#11 test token and its set-up tool
  libnss3-tools             # certutil: the agent imports its authority into browser databases
  firefox-esr chromium      # the browser trust tests run both headless
  nodejs node-typescript    # the page client's tests and the type check of its declarations
  iproute2                  # ip and ss: private networks for tests, the port tools/dev run took
  lintian desktop-file-utils appstream  # the package checks
  debootstrap fontconfig python3        # the package installed into a pristine root
  "$@"
)

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
