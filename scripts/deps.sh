#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the peers need.
set -euo pipefail
PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev zlib1g-dev libdeflate-dev libisal-dev
  libbz2-dev liblzma-dev libzstd-dev libssl-dev bzip2 xz-utils zstd
  qt6-base-dev libcli11-dev nlohmann-json3-dev
  zip unzip p7zip-full libarchive-tools arj arc jlha-utils lhasa unar nomarch libunarr-dev
  xvfb xauth x11-apps x11-utils openbox xdotool
  dpkg-dev file lintian desktop-file-utils man-db zsh python3
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
