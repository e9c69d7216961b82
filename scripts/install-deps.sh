#!/usr/bin/env bash
# Installs every Debian package the project needs. Non-interactive and idempotent: a
# machine that has them all is left alone (no apt-get update either).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl ccache lld
  qt6-base-dev libfmt-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libzip-dev zlib1g-dev zipcmp zipmerge ziptool zip unzip
  libre2-dev libmagick++-dev libcpp-httplib-dev libgtest-dev googletest libxcb1-dev
  xvfb xauth xdotool imagemagick fonts-dejavu-core
  # a system tray under Xvfb, for the tray test
  trayer
  # the accessibility bus and its Python client, for the screen-reader test
  at-spi2-core python3-pyatspi dbus-daemon
  g++-mingw-w64-x86-64 wine64 wine
  nsis osslsigncode icoutils desktop-file-utils appstream
  clang libclang-rt-14-dev
  shellcheck
)
# Node.js and npm run arrpc, an independent Discord IPC peer for the presence tests; a
# machine that already has them (from any source) keeps its own.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi
source "$(dirname "$0")/lib/apt-packages.sh"
install_missing_packages "${packages[@]}"
