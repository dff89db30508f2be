#!/usr/bin/env bash
# Installs every Debian package that building and testing Fendix needs.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git python3 clang
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libicu-dev libssl-dev libsqlite3-dev libxml2-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev strace
  # the desktop window, and what its tests and the page's tests run in
  libgtk-3-dev libwebkit2gtk-4.1-dev dbus xvfb xauth x11-utils x11-apps imagemagick
  fonts-dejavu-core fonts-noto-color-emoji libgl1-mesa-dri chromium
  # the window's accessibility test: the desktop's accessibility bus and its Python client
  at-spi2-core python3-pyatspi
  # Google Drive: HTTPS, the Secret Service for the refresh token, and its test keyring
  libcurl4-openssl-dev libsecret-1-dev gnome-keyring libsecret-tools
  # the Debian package: its dependencies from the linked libraries, and its checks
  dpkg-dev file desktop-file-utils appstream lintian
)
# The page's build tools run on Node.js; a machine that already has node and npm keeps its own.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
