#!/usr/bin/env bash
# Installs every Debian package the client, its tests and its test peers need.
# Idempotent: when everything is present it says nothing and touches nothing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential g++ cmake ninja-build ccache pkg-config clang libclang-rt-14-dev mold
  googletest libgtest-dev libgmock-dev libbenchmark-dev valgrind
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6opengl6-dev libgl-dev libxcb1-dev
  libpng-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libyuv-dev
  libsqlite3-dev libcurl4-openssl-dev libssl-dev libjsoncpp-dev libyaml-cpp-dev libicu-dev
  zlib1g-dev libminizip-dev libcivetweb-dev gsoap libgsoap-dev libfaad-dev libsdl2-dev rapidjson-dev
  # test peers and the tools that read what the client writes
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstrtspserver-1.0-dev
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-rtsp
  sqlite3 ffmpeg zip unzip curl jq openssl file imagemagick sox xdotool bash-builtins
  python3 python3-cryptography python3-yaml python3-websockets python3-gi gir1.2-gupnp-1.6
  # a WS-Discovery host for the camera discovery tests (it holds port 3702 and announces a computer)
  wsdd
  iproute2 util-linux procps stress-ng nftables
  # the installer plug-in's tests: PE fixtures made with MinGW's resource compiler and linker, read back
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 icoutils
  # a private bus for the login manager stand-in, and the tool that drives it
  dbus-daemon dbus-bin
  # desktop
  fonts-liberation fonts-dejavu-core fonts-wqy-microhei xvfb xauth
  # Qt's own words (file pickers, message box buttons, edit menus) in Chinese
  qt6-translations-l10n
  # the free icon theme the picture generator draws from
  adwaita-icon-theme
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
