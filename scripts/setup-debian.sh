#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quorva need.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache clang-format git
  libsqlcipher-dev libssl-dev libargon2-dev nlohmann-json3-dev libfmt-dev libboost-dev libicu-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libegl-dev
  liborcus-dev libixion-dev libxlsxwriter-dev libqrcodegencpp-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdg-utils dbus-x11
  chromium
  # Malayalam and Devanagari, so the window and the test browser draw the messages' scripts, not boxes.
  fonts-smc-manjari fonts-lohit-deva
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Node may come from outside Debian (its npm then conflicts with Debian's): take Debian's only when absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
