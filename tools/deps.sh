#!/usr/bin/env bash
# Installs the Debian packages that building, playing and testing need,
# only those that are missing.
set -euo pipefail
packages="cmake g++ pkg-config libsdl1.2-dev libglew-dev zlib1g-dev libtinyxml-dev libstb-dev
  libmodplug-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri xvfb xauth xdotool mesa-utils x11-apps
  libx11-dev libgtest-dev libbenchmark-dev"
missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing:$missing"
# Other apt users may hold the lock for a while: wait for it.
$sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends $missing >/dev/null
